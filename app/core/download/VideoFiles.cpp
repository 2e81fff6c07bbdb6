#include "app/core/download/VideoFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace qx::videofiles {

namespace {

// What follows "name." in a file of the task, or nothing when the file is not
// the name and a dot. Names are compared without case: on Windows they are one file.
std::optional<QString> restAfter(const std::string& fileName, const std::string& name) {
    const QString f = QString::fromStdString(fileName);
    const QString n = QString::fromStdString(name) + QLatin1Char('.');
    if (name.empty() || f.size() <= n.size() || !f.startsWith(n, Qt::CaseInsensitive)) return std::nullopt;
    return f.mid(n.size());
}

bool isOwnEnding(const QString& ext) {
    for (const char* e : {"part", "ytdl", "temp"})
        if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) return true;
    return false;
}

const QRegularExpression& extension() {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,16}$"));
    return re;
}

// A format's own stream ("f137.", "fhls-720p."), a temporary merge ("temp."),
// the extension, then part, state and fragment endings in any chain. yt-dlp
// puts no blank, comma, slash, plus, bracket or parenthesis in a format's id,
// so nothing after the name and its dot has one: a name numbered " (n)" after
// that dot is never a piece.
const QRegularExpression& piece() {
    static const QRegularExpression re(
        QStringLiteral("^(?:(f[^.\\\\/\\s,+()\\[\\]]+)\\.)?(temp\\.)?[A-Za-z0-9_]{1,16}((?:\\.part|\\.ytdl|-Frag\\d+)*)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

}  // namespace

bool isResult(const std::string& fileName, const std::string& name) {
    const auto rest = restAfter(fileName, name);
    return rest && extension().match(*rest).hasMatch() && !isOwnEnding(*rest);
}

bool isPiece(const std::string& fileName, const std::string& name) {
    const auto rest = restAfter(fileName, name);
    if (!rest) return false;
    const auto m = piece().match(*rest);
    // A bare "name.ext" is the result, not a piece.
    return m.hasMatch() && (m.hasCaptured(1) || m.hasCaptured(2) || !m.captured(3).isEmpty());
}

bool belongsTo(const std::string& fileName, const std::string& name) {
    return isResult(fileName, name) || isPiece(fileName, name);
}

bool namesOverlap(const std::string& a, const std::string& b) {
    if (QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0) return true;
    // The longer one's files are "longer.<more>": one of them is the shorter's
    // exactly when what follows the shorter's dot can begin a piece of it, which
    // is when the longer name with a part ending is a piece of the shorter.
    return isPiece(b + ".part", a) || isPiece(a + ".part", b);
}

bool samePath(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
    const QFileInfo x(QDir::cleanPath(QString::fromStdString(a)));
    const QFileInfo y(QDir::cleanPath(QString::fromStdString(b)));
    if (x.absoluteFilePath().compare(y.absoluteFilePath(), kCase) == 0) return true;
    // Two ways to one file (a link on the way): only files that are there have
    // a canonical path, and two missing ones are not one file.
    const QString cx = x.canonicalFilePath();
    return !cx.isEmpty() && cx.compare(y.canonicalFilePath(), kCase) == 0;
}

bool fileInFolder(const std::string& path, const std::string& folder) {
    const QFileInfo f(QString::fromStdString(path));
    if (!f.isFile() || f.isSymLink()) return false;
    const QString dir = QDir(QString::fromStdString(folder)).canonicalPath();
    return !dir.isEmpty() && samePath(f.canonicalFilePath().toStdString(), QDir(dir).filePath(f.fileName()).toStdString());
}

}  // namespace qx::videofiles
