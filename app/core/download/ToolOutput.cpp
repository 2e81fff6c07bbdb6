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
    static const QRegularExpression formats(QStringLiteral(R"(Downloading \d+ format\(s\):\s*(\S+))"));
    if (const auto f = formats.match(line); f.hasMatch()) out.formats = static_cast<int>(f.captured(1).count(QLatin1Char('+'))) + 1;
    auto m = dest.match(line);
    out.streamStarts = m.hasMatch() && line.startsWith(QLatin1String("[download]"));
    if (!m.hasMatch()) m = merging.match(line);
    if (m.hasMatch()) {
        const QString p = m.captured(1).trimmed();
        if (!p.isEmpty() && !p.contains(QChar::ReplacementCharacter)) out.destination = p.toStdString();
    }
    return out;
}

std::optional<double> YtDlpProgress::take(const YtDlpLine& line) {
    if (line.formats) streams_ = std::clamp(*line.formats, 1, 16);
    if (line.streamStarts) {
        if (begun_) ++current_;
        begun_ = true;
    }
    if (!line.progress) return std::nullopt;
    // A stream beyond those announced (or none announced) runs within the last share.
    const int k = std::min(current_, streams_ - 1);
    const double whole = (static_cast<double>(k) + *line.progress) / static_cast<double>(streams_);
    shown_ = std::max(shown_, std::clamp(whole, 0.0, 1.0));
    return shown_;
}

bool ffmpegInputBroke(const std::string& line) {
    return line.find("Stream ends prematurely") != std::string::npos ||
           line.find("Invalid data found when processing input") != std::string::npos;
}

std::optional<std::string> ffmpegLine(const std::string& raw) {
    const QString t = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
}

}  // namespace qx::tools
