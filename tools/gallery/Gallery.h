#pragma once
// The gallery: every component, and every screen, in fixed states, rendered to
// PNG offscreen with the real fonts (scripts/gallery writes docs/screens/). An
// area adds its pictures in its own file here with a static GalleryRegistration;
// time stands still on a virtual clock unless an entry moves it.
#include "base/async/Deferred.h"
#include "sim/clock/VirtualClock.h"

#include <QSize>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::gallery {

// What a picture leaves unanswered fails once the picture is drawn and gone, so
// no coroutine outlives it: main runs endPicture() after deleting each host.
void atPictureEnd(std::function<void()> cancel);
void endPicture();

// An answer a picture may leave unsettled.
template <typename T>
Deferred<T> unanswered() {
    Deferred<T> d;
    atPictureEnd([d]() mutable { d.reject(std::make_exception_ptr(std::runtime_error("picture done"))); });
    return d;
}

struct GalleryContext {
    sim::VirtualClock& clock;
};

struct GalleryEntry {
    std::string name;   // the file name without ".png"
    QSize size;         // logical size of the picture
    // Builds the picture's content into host (a window of `size` with the page background).
    std::function<void(QWidget* host, GalleryContext& ctx)> build;
    // Runs once host is shown and active (keyboard focus, for instance).
    std::function<void(QWidget* host)> shown = {};
    // The interface language while the picture is built and drawn (right to left when it is).
    std::string lang = "en";
};

void add(GalleryEntry entry);
const std::vector<GalleryEntry>& entries();

struct GalleryRegistration {
    explicit GalleryRegistration(std::vector<GalleryEntry> list) {
        for (auto& e : list) add(std::move(e));
    }
};

// A vertical column of widgets with spacing and margins, filling host.
QWidget* column(QWidget* host, const std::vector<QWidget*>& items, int spacing = 14, int margin = 20);
// A horizontal row of widgets.
QWidget* row(const std::vector<QWidget*>& items, int spacing = 14);
// A small caption label (plain text, muted).
QWidget* caption(const QString& text);

}  // namespace qx::gallery
