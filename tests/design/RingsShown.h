#pragma once
// Which controls of a window draw the keyboard's focus now: every kind of the kit
// that can, so a test can say "no ring anywhere" after the mouse was used.
#include "app/core/tv/TvFocusable.h"
#include "app/design/PowerButton.h"
#include "app/design/QXButton.h"
#include "app/design/QXSwitch.h"
#include "app/design/Tappable.h"

#include <QWidget>

#include <string>

namespace qx::test {

// The class names of the controls inside window that show their focus ring, one
// after the other (empty: none).
inline std::string ringsShown(QWidget* window) {
    std::string out;
    auto note = [&out](const QWidget* w, bool shown) {
        if (shown) out += (out.empty() ? "" : " ") + std::string(w->metaObject()->className());
    };
    for (auto* w : window->findChildren<Tappable*>()) note(w, w->showsFocusRing());
    for (auto* w : window->findChildren<TvFocusable*>()) note(w, w->showsFocusRing());
    for (auto* w : window->findChildren<QXButton*>()) note(w, w->focusShown());
    for (auto* w : window->findChildren<QXToggle*>()) note(w, w->focusShown());
    for (auto* w : window->findChildren<PowerButton*>()) note(w, w->showsFocusRing());
    return out;
}

}  // namespace qx::test
