#include "app/core/models/IsoTime.h"

#include <QDateTime>
#include <QString>

namespace qx {

std::optional<std::int64_t> parseIsoTimeMs(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (s.isEmpty()) return std::nullopt;
    // Some backends send a space between date and time.
    if (s.size() > 10 && s.at(10) == QLatin1Char(' ')) s[10] = QLatin1Char('T');
    const QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t.toMSecsSinceEpoch();
}

}  // namespace qx
