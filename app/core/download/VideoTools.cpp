// The tools folder and its two tools: a tool file that exists, is larger than
// 1,000,000 bytes and matches its pinned SHA-256 is used unchanged (tools are
// never updated); otherwise it is fetched once from the deployment's location
// and verified before it is written into place (yt-dlp) or unpacked (ffmpeg).
#include "app/core/download/HttpClient.h"
#include "app/core/download/VideoTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace qx {

namespace {

const char* kYtDlpName = "yt-dlp.exe";
const char* kFfmpegName = "ffmpeg.exe";

std::string lowerHex(const std::string& s) { return QString::fromStdString(s).trimmed().toLower().toStdString(); }

void makeExecutable(const QString& path) {
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Moves from over to, replacing to.
bool replaceFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::rename(from, to);
}

}  // namespace

std::string sha256OfFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "";
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return "";
    return h.result().toHex().toStdString();
}

std::string VideoDownloader::_toolsDir() const { return joinPath(folders_.appSupport, "tools"); }

bool VideoDownloader::usableTool(const std::string& path, const std::string& pin, const char* what) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile()) return false;
    if (info.size() <= kToolMinBytes) return false;  // a cut download: fetched again
    const ToolState::Seen now{info.size(), info.lastModified().toMSecsSinceEpoch()};
    auto it = toolState_->verified.find(path);
    if (it != toolState_->verified.end() && it->second.size == now.size && it->second.mtimeMs == now.mtimeMs)
        return true;
    toolState_->verified.erase(path);
    if (!pin.empty() && sha256OfFile(path) == lowerHex(pin)) {
        toolState_->verified[path] = now;
        return true;
    }
    _d(std::string("tool ") + what + " checksum mismatch: deleted");
    QFile::remove(QString::fromStdString(path));
    return false;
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
    if (usableTool(path, tools_.ytDlpSha256, "yt-dlp")) return readyTool(path);
    auto* slot = &toolState_->ytDlpFetch;
    if (!slot->isValid()) *slot = SharedResult(fetchYtDlp(this));
    return awaitFetch(slot, *slot);
}

Task<std::optional<std::string>> VideoDownloader::_ensureFfmpeg() {
    const std::string path = joinPath(_toolsDir(), kFfmpegName);
    if (usableTool(path, tools_.ffmpegSha256, "ffmpeg")) return readyTool(path);
    auto* slot = &toolState_->ffmpegFetch;
    if (!slot->isValid()) *slot = SharedResult(fetchFfmpeg(this));
    return awaitFetch(slot, *slot);
}

Task<std::optional<std::string>> VideoDownloader::readyTool(std::string path) {
    co_return std::optional<std::string>(std::move(path));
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
    const std::string dir = self->_toolsDir();
    const std::string path = joinPath(dir, kYtDlpName);
    const std::string part = path + ".part";
    if (self->tools_.ytDlpSha256.empty()) {
        self->_d("yt-dlp has no pinned checksum: not fetched");
        co_return std::nullopt;
    }
    std::string sum;
    std::int64_t size = 0;
    bool ok = false;
    try {
        ok = co_await self->fetchToFile(self->tools_.ytDlpUrl, part, kYtDlpFetchMs, &sum, &size);
    } catch (...) {
        ok = false;
    }
    if (ok && size > kToolMinBytes && sum == lowerHex(self->tools_.ytDlpSha256)) {
        const QString p = QString::fromStdString(path);
        if (replaceFile(QString::fromStdString(part), p)) {
            makeExecutable(p);
            self->toolState_->verified.erase(path);
            if (self->usableTool(path, self->tools_.ytDlpSha256, "yt-dlp")) co_return std::optional<std::string>(path);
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
    const std::string zip = joinPath(dir, "ff.zip");
    const std::string ffx = joinPath(dir, "ffx");
    if (self->tools_.ffmpegZipSha256.empty() || self->tools_.ffmpegSha256.empty()) {
        self->_d("ffmpeg has no pinned checksum: not fetched");
        co_return std::nullopt;
    }
    std::string sum;
    std::int64_t size = 0;
    bool ok = false;
    try {
        ok = co_await self->fetchToFile(self->tools_.ffmpegUrl, zip, kFfmpegFetchMs, &sum, &size);
    } catch (...) {
        ok = false;
    }
    if (!ok) co_return std::nullopt;
    if (sum != lowerHex(self->tools_.ffmpegZipSha256)) {
        self->_d("ffmpeg archive checksum mismatch: deleted");
        QFile::remove(QString::fromStdString(zip));
        co_return std::nullopt;
    }
    QDir(QString::fromStdString(ffx)).removeRecursively();
    if (!QDir().mkpath(QString::fromStdString(ffx)) || !self->runner_) co_return std::nullopt;
    ProcessSpec tar;
    tar.program = self->tarPath_;
    tar.args = {"-xf", zip, "-C", ffx};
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
    if (found.empty() || sha256OfFile(found) != lowerHex(self->tools_.ffmpegSha256)) {
        self->_d(found.empty() ? "ffmpeg.exe not in the archive" : "ffmpeg.exe checksum mismatch");
        co_return std::nullopt;
    }
    const QString part = QString::fromStdString(path + ".part");
    QFile::remove(part);
    if (!QFile::copy(QString::fromStdString(found), part) || !replaceFile(part, QString::fromStdString(path))) {
        QFile::remove(part);
        co_return std::nullopt;
    }
    makeExecutable(QString::fromStdString(path));
    QFile::remove(QString::fromStdString(zip));
    QDir(QString::fromStdString(ffx)).removeRecursively();
    self->toolState_->verified.erase(path);
    if (!self->usableTool(path, self->tools_.ffmpegSha256, "ffmpeg")) co_return std::nullopt;
    co_return std::optional<std::string>(path);
}

}  // namespace qx
