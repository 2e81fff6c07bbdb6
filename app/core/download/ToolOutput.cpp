#include "app/core/download/ToolOutput.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace qx::tools {

void LineSplitter::feed(const std::string& chunk, const OnLine& onLine) {
    for (char c : chunk) {
        if (c == '\n' || (cr_ && c == '\r')) {
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            onLine(line_);
            line_.clear();
        } else if (line_.size() < kMaxLine) {
            line_ += c;
        }
    }
}

void LineSplitter::finish(const OnLine& onLine) {
    if (!line_.empty()) onLine(line_);
    line_.clear();
}

YtDlpLine readYtDlpLine(const std::string& raw) {
    static const QRegularExpression progress(QStringLiteral(R"(\[download\]\s+([\d.]+)%)"));
    static const QRegularExpression dest(QStringLiteral(R"(\[(?:download|Merger)\].*Destination:\s*(.+)$)"));
    static const QRegularExpression merging(QStringLiteral(R"re(Merging formats into "(.+)")re"));
    YtDlpLine out;
    // A line that is not valid UTF-8 is read with replacement characters rather
    // than ending the run: the file may well be fine.
    std::string text = raw;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (const auto m = progress.match(line); m.hasMatch()) {
        bool ok = false;
        const double pct = m.captured(1).toDouble(&ok);
        out.progress = ok ? std::clamp(pct / 100.0, 0.0, 1.0) : 0.0;
    }
    auto m = dest.match(line);
    if (!m.hasMatch()) m = merging.match(line);
    if (m.hasMatch()) {
        const QString p = m.captured(1).trimmed();
        if (!p.isEmpty() && !p.contains(QChar::ReplacementCharacter)) out.destination = p.toStdString();
    }
    return out;
}

std::optional<std::string> ffmpegLine(const std::string& raw) {
    const QString t = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
}

}  // namespace qx::tools
