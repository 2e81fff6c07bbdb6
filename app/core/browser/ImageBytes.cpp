#include "app/core/browser/ImageBytes.h"

#include <QString>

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

}  // namespace qx::browser
