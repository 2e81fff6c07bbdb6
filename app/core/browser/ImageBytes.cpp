#include "app/core/browser/ImageBytes.h"

#include <QString>
#include <QUrl>

namespace qx::browser {

bool isDataUrl(const std::string& url) { return url.rfind("data:", 0) == 0; }

std::optional<QByteArray> dataUrlBytes(const std::string& url) {
    if (!isDataUrl(url)) return std::nullopt;
    const auto comma = url.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string header = url.substr(5, comma - 5);
    const QByteArray rest = QByteArray::fromStdString(url.substr(comma + 1));
    if (header.find("base64") != std::string::npos) return QByteArray::fromBase64(rest);
    return QByteArray::fromPercentEncoding(rest);
}

std::optional<std::string> lastPathSegment(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    if (!u.isValid() || u.isRelative()) return std::nullopt;
    const QString path = u.path(QUrl::FullyDecoded);
    const QString last = path.section(QLatin1Char('/'), -1);
    if (last.isEmpty()) return std::nullopt;
    return last.toStdString();
}

std::string downloadToastName(const std::optional<std::string>& suggested, const std::string& url) {
    if (suggested && !QString::fromStdString(*suggested).trimmed().isEmpty()) return *suggested;
    if (auto seg = lastPathSegment(url)) return *seg;
    return suggested.value_or("");
}

}  // namespace qx::browser
