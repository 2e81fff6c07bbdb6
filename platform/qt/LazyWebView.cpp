#include "platform/qt/LazyWebView.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLibrary>
#include <QList>

#include <stdexcept>

namespace qx {

LazyWebView::LazyWebView(Clock& clock, std::string libraryPath) : clock_(clock), path_(std::move(libraryPath)) {}

bool LazyWebView::available() const { return impl_ || QFileInfo::exists(QString::fromStdString(path_)); }

void LazyWebView::dropRemoteDebugging() {
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.isEmpty()) return;
    QList<QByteArray> kept;
    for (const QByteArray& f : flags.split(' '))
        if (!f.startsWith("--remote-debugging") && !f.startsWith("--remote-allow-origins")) kept << f;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kept.join(' '));
}

WebView& LazyWebView::load() {
    if (impl_) return *impl_;
    dropRemoteDebugging();
    QLibrary lib(QString::fromStdString(path_));  // stays loaded for the life of the process
    using Create = WebView* (*)(Clock*);
    auto create = reinterpret_cast<Create>(lib.resolve("qx_webengine_create"));
    if (!create) throw std::runtime_error("web engine not available: " + lib.errorString().toStdString());
    impl_ = create(&clock_);
    if (!impl_) throw std::runtime_error("web engine not available");
    return *impl_;
}

std::unique_ptr<WebViewSession> LazyWebView::openSession() { return load().openSession(); }

}  // namespace qx
