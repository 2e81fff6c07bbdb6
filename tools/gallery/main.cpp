// Renders every gallery entry to <out>/<name>.png on the offscreen platform, or
// walks Tab over every entry and reports the stops a person cannot hear or see.
//   qx_gallery --out DIR [--only NAME] [--list] [--tab-walk]
#include "app/core/i18n/Languages.h"
#include "app/core/tv/FocusRing.h"
#include "app/design/Accessible.h"
#include "app/design/QX.h"
#include "app/design/Fonts.h"
#include "tools/gallery/Gallery.h"
#include "tools/gallery/TabWalk.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds each entry (or the one named) in a shown, active host and hands it to look, then takes it down.
int eachEntry(const std::string& only, const std::function<bool(const qx::gallery::GalleryEntry&, QWidget*)>& look) {
    int done = 0, failed = 0;
    for (const auto& e : qx::gallery::entries()) {
        // An empty only selects every entry; otherwise the name must match exactly.
        if (!only.empty() && e.name != only) continue;
        // A fresh clock for each entry, so time one picture advances does not carry into the next.
        // It is declared before host and outlives it, so widgets may keep a pointer to it.
        qx::sim::ScopedVirtualClock clock;
        qx::gallery::GalleryContext ctx{*clock};
        // Set before build, because the entry's widgets are made with the language current at that
        // moment.
        qx::setGLang(e.lang);
        qx::setLastInputForTest(qx::LastInput::none);  // each picture starts before any input
        auto* host = new QWidget;
        host->setLayoutDirection(qx::isRtlLang(e.lang) ? Qt::RightToLeft : Qt::LeftToRight);
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, qx::QX::color(qx::QX::background));
        host->setPalette(pal);
        host->resize(e.size);
        e.build(host, ctx);
        // Repeated because build may have changed the size; the picture must have the entry's own.
        host->resize(e.size);
        // Showing is still needed with WA_DontShowOnScreen: it lays the widgets out and lets them
        // take focus, though no window appears.
        host->show();
        host->activateWindow();
        QApplication::setActiveWindow(host);
        // Handling an event can post others, so several bounded rounds are run instead of waiting
        // for an idle queue.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        // Optional second step for what must happen on a shown host; the clock and events run
        // again so its results reach look.
        if (e.shown) e.shown(host);
        clock->runPending();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        if (look(e, host)) ++done;
        else ++failed;
        delete host;
        // Flushes deleteLater requests explicitly, since processEvents leaves them queued when no
        // event loop is running.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qx::gallery::endPicture();
        clock->runPending();
        qx::setGLang("en");
    }
    // Success needs at least one accepted entry: an only that matches nothing leaves done = 0 and
    // failed = 0, and returns 1.
    return failed == 0 && done > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction. A value set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string out = "docs/screens", only;
    bool listOnly = false, walk = false;
    for (int i = 1; i < argc; ++i) {
        // An option that lacks its value, such as a final --out, fails this test and ends in the
        // usage branch with code 2.
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        else if (!std::strcmp(argv[i], "--list")) listOnly = true;
        else if (!std::strcmp(argv[i], "--tab-walk")) walk = true;
        else {
            std::fprintf(stderr, "usage: qx_gallery --out DIR [--only NAME] [--list] [--tab-walk]\n");
            return 2;
        }
    }
    if (listOnly) {
        for (const auto& e : qx::gallery::entries()) std::printf("%s\n", e.name.c_str());
        return 0;
    }
    qx::setGLang("en");  // the pictures show the English texts, unless an entry names its language
    qx::QX::installTheme(app);
    qx::installAccessibility();
    // Font problems are only reported; the run goes on.
    for (const QString& problem : qx::designFonts().problems)
        std::fprintf(stderr, "gallery: %s\n", problem.toLocal8Bit().constData());

    if (walk) {
        int stops = 0, faults = 0;
        const int code = eachEntry(only, [&](const qx::gallery::GalleryEntry& e, QWidget* host) {
            const qx::gallery::TabWalk w = qx::gallery::walkTab(host);
            stops += static_cast<int>(w.stops.size());
            for (std::size_t i = 0; i < w.stops.size(); ++i)
                std::printf("tab-walk: %s: %zu %s\n", e.name.c_str(), i + 1, w.stops[i].c_str());
            for (const std::string& fault : w.faults) std::printf("tab-walk: %s: %s\n", e.name.c_str(), fault.c_str());
            faults += static_cast<int>(w.faults.size());
            // An entry without stops passes too; only a fault makes it count as failed.
            return w.faults.empty();
        });
        std::printf("tab-walk: %d stops, %d faults\n", stops, faults);
        return code;
    }

    // mkpath also creates parents and succeeds if the directory exists. The tab walk has returned
    // by now, so it creates none.
    if (!QDir().mkpath(QString::fromStdString(out))) {
        std::fprintf(stderr, "gallery: cannot make %s\n", out.c_str());
        return 1;
    }
    int written = 0, failed = 0;
    const int code = eachEntry(only, [&](const qx::gallery::GalleryEntry& e, QWidget* host) {
        const QImage img = host->grab().toImage();
        const QString file = QDir(QString::fromStdString(out)).filePath(QString::fromStdString(e.name) + ".png");
        if (!img.isNull() && img.save(file, "PNG")) {
            ++written;
            std::printf("gallery: %s\n", file.toLocal8Bit().constData());
            return true;
        }
        std::fprintf(stderr, "gallery: could not write %s\n", file.toLocal8Bit().constData());
        ++failed;
        return false;
    });
    std::printf("gallery: %d written, %d failed\n", written, failed);
    return code;
}
