#include "app/core/download/OriginUrl.h"

#include "app/core/download/HttpClient.h"

#include <QUrl>

namespace qx {

std::string zoneUrl(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!isWebUrl(u)) return {};
    return u.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace qx
