#include "platform/qt/QtUrlLauncher.h"

#include <QDesktopServices>
#include <QUrl>

namespace qx {

bool QtUrlLauncher::isWebAddress(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !u.host().isEmpty();
}

Task<bool> QtUrlLauncher::canLaunch(std::string url) { co_return isWebAddress(url); }

Task<bool> QtUrlLauncher::launch(std::string url) {
    if (!isWebAddress(url)) co_return false;
    co_return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace qx
