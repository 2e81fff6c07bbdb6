// The tools folder and its two tools. Each is fetched from the deployment's
// location together with the checksum list its publisher releases beside it
// (yt-dlp: the latest release's SHA2-256SUMS; ffmpeg: the build's
// checksums.sha256): yt-dlp.exe is verified against it before it is written into
// place, the ffmpeg archive before it is unpacked. The checksum of what went into
// place is kept beside the tool, and the tool is hashed against it before every
// use; a tool that fails is deleted and fetched again by the next task (tools are
// never updated otherwise).
#include "app/core/download/HttpClient.h"
#include "app/core/download/OffLoop.h"
#include "app/core/download/ToolChecksums.h"
#include "app/core/download/VideoTools.h"

#include "base/async/Deferred.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <atomic>

namespace qx {

namespace {

const char* kYtDlpName = "yt-dlp.exe";
const char* kFfmpegName = "ffmpeg.exe";
const char* kArchiveName = "ff.zip";  // ffmpeg's archive while it is fetched, and where it unpacks
const char* kExtractName = "ffx";
constexpr std::int64_t kChecksumListMs = 60'000;

void makeExecutable(const QString& path) {
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Moves from over to, replacing to.
bool replaceFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::rename(from, to);
}

std::string keptPath(const std::string& toolPath) { return toolPath + ".sha256"; }

void deleteTool(const std::string& path) {
    QFile::remove(QString::fromStdString(path));
    QFile::remove(QString::fromStdString(keptPath(path)));
}

// The last path segment of a URL, decoded: the file name a checksum list gives.
std::string fileNameOfUrl(const std::string& url) {
    return QUrl(QString::fromStdString(url)).fileName(QUrl::FullyDecoded).toStdString();
}

// The list beside the tool: the tool's address with its file name replaced.
std::string listUrlBeside(const std::string& toolUrl, const std::string& listName) {
    QUrl u(QString::fromStdString(toolUrl));
    u.setQuery(QString());
    u.setFragment(QString());
    QString path = u.path();
    path.truncate(path.lastIndexOf(QLatin1Char('/')) + 1);
    u.setPath(path + QString::fromStdString(listName));
    return u.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

std::string sha256OfFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "";
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return "";
    return h.result().toHex().toStdString();
}

void removeFolderOffLoop(const std::string& folder) {
    static std::atomic<unsigned> made{0};
    const QFileInfo info(QString::fromStdString(folder));
    if (!info.isDir()) return;
    const QString aside = info.dir().filePath(
        QStringLiteral("vgone_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(made.fetch_add(1)));
    if (!QDir().rename(info.filePath(), aside)) {
        QDir(info.filePath()).removeRecursively();
        return;
    }
    QThreadPool::globalInstance()->start([aside] { QDir(aside).removeRecursively(); });
}

Task<std::string> sha256OffLoop(std::string path) {
    // Made before the await: g++ 12 may destroy a lambda of a co_await operand twice.
    std::function<std::string()> work = [path] { return sha256OfFile(path); };
    std::string sum = co_await offLoop(std::move(work));
    co_return sum;
}

std::optional<std::string> keptChecksum(const std::string& toolPath) {
    QFile f(QString::fromStdString(keptPath(toolPath)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return sha256Text(f.read(256).toStdString());
}

bool keepChecksum(const std::string& toolPath, const std::string& sha256) {
    QSaveFile f(QString::fromStdString(keptPath(toolPath)));
    if (!f.open(QIODevice::WriteOnly)) return false;
    const QByteArray text = QByteArray::fromStdString(sha256 + "\n");
    return f.write(text) == text.size() && f.commit();
}

std::string VideoDownloader::_toolsDir() const { return joinPath(folders_.appSupport, "tools"); }

Task<bool> VideoDownloader::verifiedTool(std::string path, std::string what) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile()) co_return false;
    const std::optional<std::string> kept = keptChecksum(path);
    if (info.size() > kToolMinBytes && kept) {
        const std::string now = co_await sha256OffLoop(path);
        if (now == *kept) co_return true;
    }
    // A cut download, a file of unknown origin or one changed since its fetch.
    _d("tool " + what + (kept ? " checksum mismatch: deleted" : " not verified: deleted"));
    deleteTool(path);
    co_return false;
}

namespace {
// The tool when it is usable, else the fetch under way (one for every task that asks).
Task<std::optional<std::string>> awaitFetch(SharedResult<std::optional<std::string>>* slot,
                                            SharedResult<std::optional<std::string>> fetch) {
    std::optional<std::string> r = co_await fetch;
    *slot = {};
    co_return r;
}
}  // namespace

Task<std::optional<std::string>> VideoDownloader::_ensureYtDlp() {
    const std::string path = joinPath(_toolsDir(), kYtDlpName);
    const bool usable = co_await verifiedTool(path, "yt-dlp");
    if (usable) co_return std::optional<std::string>(path);
    auto* slot = &toolState_->ytDlpFetch;
    if (!slot->isValid()) *slot = SharedResult(fetchYtDlp(this));
    std::optional<std::string> r = co_await awaitFetch(slot, *slot);
    co_return r;
}

Task<std::optional<std::string>> VideoDownloader::_ensureFfmpeg() {
    const std::string path = joinPath(_toolsDir(), kFfmpegName);
    const bool usable = co_await verifiedTool(path, "ffmpeg");
    if (usable) co_return std::optional<std::string>(path);
    auto* slot = &toolState_->ffmpegFetch;
    if (!slot->isValid()) *slot = SharedResult(fetchFfmpeg(this));
    std::optional<std::string> r = co_await awaitFetch(slot, *slot);
    co_return r;
}

Task<std::optional<std::string>> VideoDownloader::publishedChecksum(std::string toolUrl, std::string listName,
                                                                    std::string what) {
    const std::string url = listUrlBeside(toolUrl, listName);
    HttpClient client(clock_);
    const HttpResult list = co_await client.get(url, {}, kChecksumListMs, kChecksumListLimit);
    if (!list.answered || list.status != 200) {
        _d(what + " checksum list unavailable status=" + std::to_string(list.status) + " " + list.error);
        co_return std::nullopt;
    }
    const std::string name = fileNameOfUrl(toolUrl);
    std::optional<std::string> sum = checksumFor(std::string_view(list.body.constData(), list.body.size()), name);
    if (!sum) _d(what + " checksum list does not name " + name);
    co_return sum;
}

Task<bool> VideoDownloader::fetchToFile(std::string url, std::string path, std::int64_t timeoutMs, std::string* sha256,
                                        std::int64_t* size) {
    HttpClient client(clock_);
    auto stream = client.stream(url, timeoutMs);
    const HttpHead head = co_await stream->head();
    if (!head.answered || head.status != 200) {
        _d("tool fetch status=" + std::to_string(head.status) + " " + head.error);
        stream->cancel();
        co_return false;
    }
    auto file = std::make_shared<QFile>(QString::fromStdString(path));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        stream->cancel();
        co_return false;
    }
    auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    auto written = std::make_shared<std::int64_t>(0);
    std::function<bool(const char*, std::int64_t)> sink = [file, hash, written](const char* data, std::int64_t n) {
        hash->addData(QByteArrayView(data, static_cast<qsizetype>(n)));
        *written += n;
        return file->write(data, n) == n;
    };
    auto reading = stream->read(std::move(sink));
    const StreamEnd end = co_await reading;
    file->close();
    if (!end.ok) {
        _d("tool fetch broken: " + end.error);
        co_return false;
    }
    *sha256 = hash->result().toHex().toStdString();
    *size = *written;
    co_return true;
}

Task<std::optional<std::string>> VideoDownloader::fetchYtDlp(VideoDownloader* self) {
    const std::string path = joinPath(self->_toolsDir(), kYtDlpName);
    const std::string part = path + ".part";
    const ToolSources src = self->tools_;
    const std::optional<std::string> published = co_await self->publishedChecksum(src.ytDlpUrl, src.ytDlpChecksums, "yt-dlp");
    if (!published) co_return std::nullopt;
    std::string sum;
    std::int64_t size = 0;
    bool ok = false;
    try {
        ok = co_await self->fetchToFile(src.ytDlpUrl, part, kYtDlpFetchMs, &sum, &size);
    } catch (...) {
        ok = false;
    }
    if (ok && size > kToolMinBytes && sum == *published) {
        const QString p = QString::fromStdString(path);
        if (replaceFile(QString::fromStdString(part), p) && keepChecksum(path, sum)) {
            makeExecutable(p);
            const bool usable = co_await self->verifiedTool(path, "yt-dlp");
            if (usable) co_return std::optional<std::string>(path);
        }
    } else if (ok) {
        self->_d("yt-dlp fetch rejected size=" + std::to_string(size) + " sha256=" + sum);
    }
    QFile::remove(QString::fromStdString(part));
    co_return std::nullopt;
}

Task<std::optional<std::string>> VideoDownloader::fetchFfmpeg(VideoDownloader* self) {
    const std::string dir = self->_toolsDir();
    const std::string path = joinPath(dir, kFfmpegName);
    const std::string zip = joinPath(dir, kArchiveName);
    const std::string ffx = joinPath(dir, kExtractName);
    const ToolSources src = self->tools_;
    const std::optional<std::string> published =
        co_await self->publishedChecksum(src.ffmpegUrl, src.ffmpegChecksums, "ffmpeg");
    if (!published) co_return std::nullopt;
    std::string sum;
    std::int64_t size = 0;
    bool ok = false;
    try {
        ok = co_await self->fetchToFile(src.ffmpegUrl, zip, kFfmpegFetchMs, &sum, &size);
    } catch (...) {
        ok = false;
    }
    if (!ok) co_return std::nullopt;
    if (sum != *published) {
        self->_d("ffmpeg archive checksum mismatch: deleted");
        QFile::remove(QString::fromStdString(zip));
        co_return std::nullopt;
    }
    QDir(QString::fromStdString(ffx)).removeRecursively();
    if (!QDir().mkpath(QString::fromStdString(ffx)) || !self->runner_) co_return std::nullopt;
    // In the tools folder with names relative to it, as the updater runs it:
    // Windows' tar reads its arguments in the ANSI code page, where the letters
    // of the person's profile folder may have no place.
    ProcessSpec tar;
    tar.program = self->tarPath_;
    tar.args = {"-xf", kArchiveName, "-C", kExtractName};
    tar.workingDir = dir;
    tar.timeoutMs = kTarLimitMs;
    const ProcessResult unpacked = co_await self->runner_->run(tar);
    if (!unpacked.ok()) {
        self->_d("ffmpeg unpack failed exit=" + std::to_string(unpacked.exitCode) + " " + unpacked.error);
        co_return std::nullopt;
    }
    std::string found;
    QDirIterator it(QString::fromStdString(ffx), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.toLower().endsWith(QLatin1String("ffmpeg.exe"))) {
            found = f.toStdString();
            break;
        }
    }
    if (found.empty()) {
        self->_d("ffmpeg.exe not in the archive");
        co_return std::nullopt;
    }
    // What came out of the verified archive is what every later use is checked against.
    const QString part = QString::fromStdString(path + ".part");
    QFile::remove(part);
    if (!QFile::copy(QString::fromStdString(found), part)) co_return std::nullopt;
    const std::string unpackedSum = co_await sha256OffLoop(part.toStdString());
    if (unpackedSum.empty() || !replaceFile(part, QString::fromStdString(path)) || !keepChecksum(path, unpackedSum)) {
        QFile::remove(part);
        deleteTool(path);
        co_return std::nullopt;
    }
    makeExecutable(QString::fromStdString(path));
    QFile::remove(QString::fromStdString(zip));
    QDir(QString::fromStdString(ffx)).removeRecursively();
    const bool usable = co_await self->verifiedTool(path, "ffmpeg");
    if (!usable) co_return std::nullopt;
    co_return std::optional<std::string>(path);
}

}  // namespace qx
