// Renders every gallery entry to <out>/<name>.png on the offscreen platform.
//   qx_gallery --out DIR [--only NAME] [--list]
#include "app/core/i18n/Languages.h"
#include "app/design/QX.h"
#include "app/design/Fonts.h"
#include "tools/gallery/Gallery.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string out = "docs/screens", only;
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        else if (!std::strcmp(argv[i], "--list")) listOnly = true;
        else {
            std::fprintf(stderr, "usage: qx_gallery --out DIR [--only NAME] [--list]\n");
            return 2;
        }
    }
    if (listOnly) {
        for (const auto& e : qx::gallery::entries()) std::printf("%s\n", e.name.c_str());
        return 0;
    }
    qx::setGLang("en");  // the pictures show the English texts, unless an entry names its language
    qx::QX::installTheme(app);
    for (const QString& problem : qx::designFonts().problems)
        std::fprintf(stderr, "gallery: %s\n", problem.toLocal8Bit().constData());
    if (!QDir().mkpath(QString::fromStdString(out))) {
        std::fprintf(stderr, "gallery: cannot make %s\n", out.c_str());
        return 1;
    }
    int written = 0, failed = 0;
    for (const auto& e : qx::gallery::entries()) {
        if (!only.empty() && e.name != only) continue;
        qx::sim::ScopedVirtualClock clock;
        qx::gallery::GalleryContext ctx{*clock};
        qx::setGLang(e.lang);
        auto* host = new QWidget;
        host->setLayoutDirection(qx::isRtlLang(e.lang) ? Qt::RightToLeft : Qt::LeftToRight);
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, qx::QX::color(qx::QX::background));
        host->setPalette(pal);
        host->resize(e.size);
        e.build(host, ctx);
        host->resize(e.size);
        host->show();
        host->activateWindow();
        QApplication::setActiveWindow(host);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        if (e.shown) e.shown(host);
        clock->runPending();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QImage img = host->grab().toImage();
        const QString file = QDir(QString::fromStdString(out)).filePath(QString::fromStdString(e.name) + ".png");
        if (!img.isNull() && img.save(file, "PNG")) {
            ++written;
            std::printf("gallery: %s\n", file.toLocal8Bit().constData());
        } else {
            ++failed;
            std::fprintf(stderr, "gallery: could not write %s\n", file.toLocal8Bit().constData());
        }
        delete host;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qx::gallery::endPicture();
        clock->runPending();
        qx::setGLang("en");
    }
    std::printf("gallery: %d written, %d failed\n", written, failed);
    return failed == 0 && written > 0 ? 0 : 1;
}
