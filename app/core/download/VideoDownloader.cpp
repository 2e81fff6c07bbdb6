#include "app/core/download/VideoDownloader.h"

#include "app/core/config/Deployment.h"
#include "app/core/download/FileNames.h"
#include "app/core/download/OffLoop.h"
#include "app/core/download/OriginUrl.h"
#include "app/core/download/VideoFiles.h"
#include "app/core/download/VideoTools.h"
#include "app/core/startup/DiagLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace qx {

std::string toString(VdStatus s) {
    switch (s) {
        case VdStatus::preparing: return "VdStatus.preparing";
        case VdStatus::downloading: return "VdStatus.downloading";
        case VdStatus::done: return "VdStatus.done";
        case VdStatus::error: return "VdStatus.error";
    }
    return "VdStatus.error";
}

ToolSources ToolSources::fromDeployment() {
    const Deployment& d = Deployment::current();
    ToolSources t;
    t.ytDlpUrl = d.ytDlpUrl;
    t.ffmpegUrl = d.ffmpegUrl;
    return t;
}

namespace {

VideoDownloader::Deps& pendingDeps() {
    static VideoDownloader::Deps d;
    return d;
}

const char* yesNo(bool b) { return b ? "true" : "false"; }

// A strategy step's own errors count as its failure.
Task<bool> guarded(Task<bool> step) {
    try {
        const bool ok = co_await step;
        co_return ok;
    } catch (...) {
        co_return false;
    }
}

}  // namespace

VideoDownloader& VideoDownloader::instance() {
    static VideoDownloader* d = new VideoDownloader(pendingDeps());
    return *d;
}

void VideoDownloader::setInstanceDeps(Deps deps) { pendingDeps() = std::move(deps); }

VideoDownloader::VideoDownloader() : VideoDownloader(Deps{}) {}

VideoDownloader::VideoDownloader(Deps d)
    : clock_(d.clock ? *d.clock : Clock::instance()),
      runner_(d.runner),
      opener_(d.opener),
      folders_(d.folders.withDefaults()),
      tools_(d.tools ? *d.tools : ToolSources::fromDeployment()),
      tarPath_(d.tarPath.empty() ? systemToolPath("tar") : d.tarPath),
      diag_(std::move(d.diag)),
      confirmOpen_(std::move(d.confirmOpen)),
      mark_(d.mark),
      limits_(d.limits),
      earlierRunSwept_(std::move(d.earlierRunSwept)),
      toolState_(std::make_unique<ToolState>()) {}

VideoDownloader::~VideoDownloader() = default;

void VideoDownloader::_d(const std::string& message) const {
    diagOrHook(diag_, "vd " + message);
}

void VideoDownloader::set(const TaskPtr& task, VdStatus status, const std::string& text, double progress) {
    if (task->cancelled) return;
    task->status = status;
    task->statusText = text;
    task->progress = progress;
    notify();
}

void VideoDownloader::finishDone(const TaskPtr& task, const std::string& path) {
    if (task->cancelled) return;
    task->outPath = path;
    task->process = nullptr;
    set(task, VdStatus::done, "Xong", 1);
}

Task<void> VideoDownloader::download(std::string cookieHeader, std::string cookieFile, std::string pageUrl,
                                     std::string referer, std::string title, std::string userAgent,
                                     std::vector<std::string> mediaUrls, PageFetch wvB64, PageFetch wvText) {
    auto task = std::make_shared<VideoTask>();
    task->id = nextId_++;
    task->title = title;
    task->progress = 0;
    task->status = VdStatus::preparing;
    task->statusText = "Chuẩn bị công cụ…";
    tasks_.insert(tasks_.begin(), task);
    notify();
    // A tab that never loaded a page (no address) has nothing any tool could take: no tool is fetched.
    if (pageUrl.empty()) {
        _d("download without a page address");
        set(task, VdStatus::error, "Trang này chưa tải được", task->progress);
        co_return;
    }
    _d("download page=" + pageUrl + " videos=" + std::to_string(mediaUrls.size()));
    auto req = std::make_shared<Request>(Request{std::move(cookieHeader), std::move(cookieFile), std::move(pageUrl),
                                                 std::move(referer), std::move(userAgent), std::move(wvB64),
                                                 std::move(wvText)});
    budgetOf(task);  // its time counts from here
    try {
        co_await runChain(task, req, std::move(mediaUrls), std::move(title));
    } catch (const std::exception& e) {
        _d(std::string("chain EXC ") + e.what());
        set(task, VdStatus::error, "Trang này chưa tải được", task->progress);
    }
}

Task<void> VideoDownloader::runChain(TaskPtr task, RequestPtr req, std::vector<std::string> media, std::string title) {
    std::optional<std::string> yt;
    std::optional<std::string> ff;
    if (ensureFolder(_toolsDir())) {
        yt = co_await _ensureYtDlp();
        ff = co_await _ensureFfmpeg();
    }
    _d(std::string("tools ytdlp=") + yesNo(yt.has_value()) + " ffmpeg=" + yesNo(ff.has_value()));
    if (!yt || !ff) {
        set(task, VdStatus::error, "Không tải được công cụ", task->progress);
        co_return;
    }
    if (!ensureFolder(_saveDir())) {
        set(task, VdStatus::error, "Tải lỗi", task->progress);
        co_return;
    }
    // A name no file of the folder has: a person's file of the same title is never replaced.
    const std::string name = freeName(_safe(title, clock_.nowMs()));
    reservedNames_.push_back(name);
    openTaskDir(task->id, name);
    Timer lease(clock_);
    lease.startPeriodic(kLeaseRenewMs, [clock = &clock_, dir = taskDir(task->id)] { renewLease(*clock, dir); });
    std::string source;
    const bool ok = co_await guarded(runSteps(task, req, std::move(media), *yt, *ff, name, &source));
    const bool done = ok && task->status == VdStatus::done && task->outPath;
    std::string keep;
    if (done) {
        keep = *task->outPath;
        keepInTaskDir(task->id, keep);
    }
    lease.stop();
    co_await dropLeftovers(task, name, keep);
    std::erase(reservedNames_, name);
    if (done) {
        markFromInternet(*task->outPath, req->pageUrl, source);
        co_return;
    }
    if (task->cancelled) co_return;
    _d("ALL FAILED");
    set(task, VdStatus::error, "Trang này chưa tải được", task->progress);
}

namespace {

// Removes the files of the task's name in folder but keep, and but those changed
// after writtenBy (ms since the epoch) when given; false when one stayed.
bool removeOutputs(const std::string& folder, const std::string& name, const std::string& keep,
                   std::optional<std::int64_t> writtenBy = std::nullopt) {
    bool all = true;
    QDir dir(QString::fromStdString(folder));
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!videofiles::belongsTo(f.fileName().toStdString(), name)) continue;
        if (!keep.empty() && videofiles::samePath(f.filePath().toStdString(), keep)) continue;
        if (writtenBy && f.lastModified().toMSecsSinceEpoch() > *writtenBy) continue;
        if (!dir.remove(f.fileName())) all = false;
    }
    return all;
}

std::string readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(4096).toStdString();
}

bool writeSmallFile(const QString& path, const std::string& text) {
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
           f.commit();
}

// A file name alone: no folder part, not a folder's own name.
bool plainName(const std::string& s) {
    return !s.empty() && s.find_first_of("/\\") == std::string::npos && s != "." && s != "..";
}

const char* const kNameFile = "name";
const char* const kKeptFile = "kept";
const char* const kLeaseFile = "until";

// What a work folder of an ended run says of its task.
struct EndedTask {
    std::string name;
    std::string kept;           // its finished result, or empty
    std::int64_t writtenBy = 0;  // nothing of it is newer
};

// The task's record, when its folder holds a usable one. The lease is believed
// as far as it could have been given when its file was written; without one,
// nothing newer than the record itself is the task's.
std::optional<EndedTask> readEndedTask(const QString& folder) {
    const QDir dir(folder);
    EndedTask t;
    t.name = readSmallFile(dir.filePath(QLatin1String(kNameFile)));
    t.kept = readSmallFile(dir.filePath(QLatin1String(kKeptFile)));
    // Names of the folder itself, never a way out of it.
    if (!plainName(t.name) || (!t.kept.empty() && !plainName(t.kept))) return std::nullopt;
    const QFileInfo lease(dir.filePath(QLatin1String(kLeaseFile)));
    bool parsed = false;
    const qint64 until = QString::fromStdString(readSmallFile(lease.filePath())).trimmed().toLongLong(&parsed);
    if (parsed && lease.exists())
        t.writtenBy = std::min<std::int64_t>(until, lease.lastModified().toMSecsSinceEpoch() + VideoDownloader::kLeaseMs);
    else
        t.writtenBy = QFileInfo(dir.filePath(QLatin1String(kNameFile))).lastModified().toMSecsSinceEpoch();
    return t;
}

}  // namespace

Task<void> VideoDownloader::dropOutputs(TaskPtr task, std::string name, std::string keep) {
    (void)task;
    if (removeOutputs(_saveDir(), name, keep)) co_return;
    // A killed tool's own children may still hold a file for a moment.
    co_await delay(clock_, kLeftoverRetryMs);
    if (!removeOutputs(_saveDir(), name, keep)) _d("leftovers: some files of the task could not be removed");
}

Task<void> VideoDownloader::dropLeftovers(TaskPtr task, std::string name, std::string keep) {
    co_await dropOutputs(task, name, keep);
    dropWorkFolders(task->id);
    if (QDir(QString::fromStdString(taskDir(task->id))).removeRecursively()) co_return;
    co_await delay(clock_, kLeftoverRetryMs);
    // What stays is swept by the next run.
    if (!QDir(QString::fromStdString(taskDir(task->id))).removeRecursively()) _d("leftovers: the task's work folder stayed");
}

void VideoDownloader::dropWorkFolders(int id) const {
    for (const char* kind : {"vpl_", "vseg_"})
        removeFolderOffLoop(joinPath(folders_.appSupport, kind + std::to_string(id)));
}

std::string VideoDownloader::taskDir(int id) const { return joinPath(folders_.appSupport, "vtask_" + std::to_string(id)); }

std::string VideoDownloader::toolTempDir(int id) const { return joinPath(taskDir(id), "tmp"); }

void VideoDownloader::openTaskDir(int id, const std::string& name) {
    // The name goes first: a run that ends from now on leaves a folder that says what was ours.
    const QString dir = QString::fromStdString(taskDir(id));
    QDir(dir).removeRecursively();
    if (!QDir().mkpath(dir) || !writeSmallFile(QDir(dir).filePath(QLatin1String(kNameFile)), name) ||
        !QDir().mkpath(QString::fromStdString(toolTempDir(id))))
        _d("task folder could not be made: an ended run would leave its files");
    renewLease(clock_, taskDir(id));
}

void VideoDownloader::renewLease(Clock& clock, const std::string& dir) {
    // A folder already gone (the task ended) is not made again.
    const QString d = QString::fromStdString(dir);
    if (QDir(d).exists()) writeSmallFile(QDir(d).filePath(QLatin1String(kLeaseFile)), std::to_string(clock.nowMs() + kLeaseMs));
}

void VideoDownloader::keepInTaskDir(int id, const std::string& result) {
    const QString dir = QString::fromStdString(taskDir(id));
    writeSmallFile(QDir(dir).filePath(QLatin1String(kKeptFile)), QFileInfo(QString::fromStdString(result)).fileName().toStdString());
}

Task<void> VideoDownloader::sweepEarlierRun(DownloadFolders folders, std::function<void(const std::string&)> diag) {
    folders = folders.withDefaults();
    // The fetchers' work folders, the tasks' own and those set aside for removal.
    static const QRegularExpression work(QStringLiteral("^((vpl|vseg|vtask)_\\d+|vgone_\\d+_\\d+)$"));
    const QDir dir(QString::fromStdString(folders.appSupport));
    std::vector<EndedTask> ended;
    for (const QString& f : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!work.match(f).hasMatch()) continue;
        const QString folder = dir.filePath(f);
        // The record is read before the folder leaves its name, which this run's task of that id takes.
        if (f.startsWith(QLatin1String("vtask_")))
            if (auto t = readEndedTask(folder)) ended.push_back(std::move(*t));
        removeFolderOffLoop(folder.toStdString());
    }
    if (ended.empty()) co_return;
    std::function<std::vector<std::string>()> job = [ended, downloads = folders.downloads] {
        std::vector<std::string> lines;
        for (const EndedTask& t : ended) {
            const std::string keep = t.kept.empty() ? std::string() : joinPath(downloads, t.kept);
            lines.push_back(removeOutputs(downloads, t.name, keep, t.writtenBy)
                                ? "vd leftovers of an earlier run removed: " + t.name
                                : "vd leftovers of an earlier run could not all be removed");
        }
        return lines;
    };
    const std::vector<std::string> lines = co_await offLoop(std::move(job));
    for (const std::string& line : lines) diagOrHook(diag, line);
}

Task<void> VideoDownloader::earlierRunSwept() {
    if (!earlierRunSwept_.isValid()) co_return;
    try {
        co_await earlierRunSwept_;
    } catch (...) {
    }
}

bool VideoDownloader::claims(const std::string& fileName) const {
    for (const std::string& name : reservedNames_)
        if (videofiles::belongsTo(fileName, name)) return true;
    return false;
}

Task<bool> VideoDownloader::attempt(TaskPtr task, std::string name, Task<bool> step) {
    const bool ok = co_await guarded(std::move(step));
    // What a failed step wrote is no part of the next one's: yt-dlp would resume
    // its part file, or take a small file of the name for "already downloaded".
    if (!ok && !task->cancelled) co_await dropOutputs(task, name, "");
    co_return ok;
}

Task<bool> VideoDownloader::runSteps(TaskPtr task, RequestPtr req, std::vector<std::string> media, std::string yt,
                                     std::string ff, std::string name, std::string* source) {
    const std::string outPath = joinPath(_saveDir(), name + ".mp4");
    set(task, VdStatus::downloading, "Đang tải…", -1);

    const std::string mp4 = _pickMainMp4(media, req->pageUrl);
    const std::string seg = pickSegment(media);
    const std::string m3u8 = _pickMainM3u8(media, req->pageUrl, seg);
    const bool tokened = isTokened(seg);
    const std::string segQuery = segmentQuery(seg);
    _d(std::string("pick mp4=") + yesNo(!mp4.empty()) + " m3u8=" + yesNo(!m3u8.empty()) + " seg=" +
       yesNo(!seg.empty()) + " tokened=" + yesNo(tokened) + " cfClearance=" +
       yesNo(req->cookieHeader.find("cf_clearance") != std::string::npos) +
       " cookieLen=" + std::to_string(req->cookieHeader.size()));
    _d("mp4=" + mp4);
    _d("seg=" + seg);
    _d("m3u8=" + m3u8);

    const std::string pageSite = siteOf(req->pageUrl);
    const bool mp4Parses = !mp4.empty() && QUrl(QString::fromStdString(mp4), QUrl::StrictMode).isValid();
    const std::string saveDir = _saveDir();
    bool ok = false;

    // 1. A direct MP4 of the page's own site.
    if (mp4Parses && siteOf(mp4).find(pageSite) != std::string::npos && !tokened) {
        *source = mp4;
        ok = co_await attempt(task, name, _runFfmpeg(task, ff, mp4, outPath, req));
        if (ok) {
            _d("direct-ffmpeg ok");
            co_return true;
        }
        if (task->cancelled) co_return false;
        ok = co_await attempt(task, name, _runYtDlp(task, yt, ff, mp4, saveDir, name, req));
        if (ok) {
            _d("direct-ytdlp ok");
            co_return true;
        }
        _d("direct-mp4 fail → thử tiếp");
    }
    if (task->cancelled) co_return false;
    // 2. yt-dlp on the page.
    if (!tokened) {
        *source = req->pageUrl;
        ok = co_await attempt(task, name, _runYtDlp(task, yt, ff, req->pageUrl, saveDir, name, req));
        _d(std::string("ytdlp ok=") + yesNo(ok));
        if (ok || task->cancelled) co_return ok;
    }
    // 3. The main manifest.
    if (!m3u8.empty()) {
        *source = m3u8;
        ok = co_await attempt(task, name, _playlistHls(task, ff, m3u8, outPath, segQuery, req));
        _d(std::string("playlistHls ok=") + yesNo(ok));
        if (ok || task->cancelled) co_return ok;
    }
    // 4. A playlist found beside the tokened segment.
    if (m3u8.empty() && tokened) {
        const std::string derived = co_await _deriveHlsFromSeg(seg, req->referer, req->userAgent);
        if (task->cancelled) co_return false;
        if (!derived.empty()) {
            *source = derived;
            ok = co_await attempt(task, name, _playlistHls(task, ff, derived, outPath, segQuery, req));
            _d(std::string("playlistHls(derived) ok=") + yesNo(ok));
            if (ok || task->cancelled) co_return ok;
        }
    }
    // 5. Numbered segments with the segment's own token.
    if (tokened) {
        *source = seg;
        ok = co_await attempt(task, name, _tokenHls(task, ff, seg, outPath, req->referer, req->userAgent));
        _d(std::string("tokenHls ok=") + yesNo(ok));
        if (ok || task->cancelled) co_return ok;
    }
    // 6. Any main MP4, by both tools.
    if (!mp4.empty()) {
        *source = mp4;
        ok = co_await attempt(task, name, _runFfmpeg(task, ff, mp4, outPath, req));
        _d(std::string("ffmpeg-mp4 ok=") + yesNo(ok));
        if (ok || task->cancelled) co_return ok;
        ok = co_await attempt(task, name, _runYtDlp(task, yt, ff, mp4, saveDir, name, req));
        _d(std::string("ytdlp-mp4 ok=") + yesNo(ok));
        if (ok || task->cancelled) co_return ok;
    }
    // 7. Numbered segments of an untokened segment URL with a query.
    if (!tokened && !seg.empty() && seg.find('?') != std::string::npos) {
        *source = seg;
        ok = co_await attempt(task, name, _tokenHls(task, ff, seg, outPath, req->referer, req->userAgent));
        _d(std::string("tokenHls2 ok=") + yesNo(ok));
        if (ok || task->cancelled) co_return ok;
    }
    // 8. yt-dlp on the page with the Cookie header only.
    if (tokened) {
        *source = req->pageUrl;
        ok = co_await attempt(task, name, _runYtDlp(task, yt, ff, req->pageUrl, saveDir, name, req, false));
        _d(std::string("ytdlp-fallback ok=") + yesNo(ok));
        if (ok || task->cancelled) co_return ok;
    }
    co_return false;
}

std::string VideoDownloader::freeName(const std::string& name) const {
    const QDir dir(QString::fromStdString(_saveDir()));
    QStringList present = dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A file download's settled name is as good as there: its file comes when its server answers.
    if (other_)
        for (const std::string& n : other_->claimedNames()) present << QString::fromStdString(n);
    // Taken: any name the folder has that begins with it (any extension, yt-dlp's
    // own parts), or a running task's name that could claim its files or it theirs.
    // A name begins "name (n)" for one n at most, and " (n)" leaves no piece of
    // another task's name (videofiles), so each takes one numbered name at most.
    auto taken = [&](const std::string& base) {
        const QString b = QString::fromStdString(base);
        for (const QString& f : present)
            if (f.startsWith(b, Qt::CaseInsensitive)) return true;
        return std::any_of(reservedNames_.begin(), reservedNames_.end(),
                           [&](const std::string& r) { return videofiles::namesOverlap(r, base); });
    };
    auto numbered = [&](int n) { return name + " (" + std::to_string(n) + ")"; };
    return filenames::firstFree(name, static_cast<std::size_t>(present.size()) + reservedNames_.size(), numbered, taken);
}

FetchBudget& VideoDownloader::budgetOf(const TaskPtr& task) {
    if (!task->budget) task->budget = std::make_shared<FetchBudget>(limits_, clock_.monotonicMs());
    return *task->budget;
}

void VideoDownloader::markFromInternet(const std::string& path, const std::string& referrer,
                                       const std::string& source) {
    if (!mark_) return;
    const MarkResult r = mark_->markFromInternet(path, zoneUrl(referrer), zoneUrl(source));
    if (!r.done) _d("mark: " + r.message);
}

void VideoDownloader::cancel(const TaskPtr& task) {
    if (!task) return;
    if (task->process) {
        try {
            task->process->kill();
        } catch (...) {
        }
    }
    task->status = VdStatus::error;
    task->statusText = "Đã huỷ";
    task->cancelled = true;
    *task->halted = true;
    notify();
}

void VideoDownloader::removeTask(const TaskPtr& task) {
    std::erase(tasks_, task);
    notify();
}

Task<std::optional<std::string>> VideoDownloader::open(TaskPtr task) {
    if (!task || task->status != VdStatus::done || !task->outPath) co_return std::optional<std::string>("chưa xong");
    // The tool chose the file's extension: a program is opened only after a yes.
    const std::string path = *task->outPath;
    if (filenames::runsOrLoads(QFileInfo(QString::fromStdString(path)).fileName().toStdString())) {
        bool yes = false;
        if (confirmOpen_) {
            try {
                yes = co_await confirmOpen_(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
            } catch (...) {
                yes = false;
            }
        }
        if (!yes) co_return std::optional<std::string>(kOpenDeclined);
    }
    if (!opener_) co_return std::optional<std::string>(kNoOpener);
    try {
        const FileOpenResult r = co_await opener_->open(path);
        if (r.done) co_return std::nullopt;
        co_return std::optional<std::string>(r.message.empty() ? std::string(kOpenFailed) : r.message);
    } catch (const std::exception& e) {
        co_return std::optional<std::string>(std::string(e.what()));
    }
}

void VideoDownloader::wvChunk(int id, const QByteArray& bytes) {
    auto sink = streamSinks_.find(id);
    auto t = streamTasks_.find(id);
    if (sink == streamSinks_.end() || t == streamTasks_.end()) return;
    sink->second->write(bytes);
    const std::int64_t received = (streamReceived_[id] += bytes.size());
    const TaskPtr& task = t->second;
    if (task->cancelled) return;
    const std::int64_t total = streamTotal_.count(id) ? streamTotal_[id] : 0;
    if (total > 0) task->progress = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
    const std::int64_t now = clock_.monotonicMs();
    if (now - streamLastNote_[id] > kStreamNoteMs) {
        streamLastNote_[id] = now;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1fMB…", static_cast<double>(received) / 1048576.0);
        task->statusText = buf;
        notify();
    }
}

void VideoDownloader::wvEnd(int id, bool ok, const std::string& note) {
    if (auto s = streamSinks_.find(id); s != streamSinks_.end()) {
        s->second->flush();
        s->second->close();
    }
    TaskPtr task;
    if (auto t = streamTasks_.find(id); t != streamTasks_.end()) task = t->second;
    std::int64_t size = 0;
    if (task && task->outPath) size = QFileInfo(QString::fromStdString(*task->outPath)).size();
    _d("wvEnd id=" + std::to_string(id) + " ok=" + yesNo(ok) + " sz=" + std::to_string(size / 1024) +
       "KB note=" + note);
    if (task) {
        if (ok && size > kMinOutputBytes) {
            set(task, VdStatus::done, "Xong", 1);
        } else {
            set(task, VdStatus::error, note.empty() ? std::string("Tải lỗi") : note, task->progress);
            if (task->outPath) QFile::remove(QString::fromStdString(*task->outPath));
        }
        notify();
    }
    streamSinks_.erase(id);
    streamTasks_.erase(id);
    streamReceived_.erase(id);
    streamTotal_.erase(id);
    streamLastNote_.erase(id);
}

void VideoDownloader::sweepStaleCookieFiles(const std::string& tempFolder) {
    if (tempFolder.empty()) return;
    QDir dir(QString::fromStdString(tempFolder));
    const QStringList stale = dir.entryList({QStringLiteral("qxcookies_*.txt")}, QDir::Files | QDir::Hidden);
    for (const QString& f : stale) dir.remove(f);
}

}  // namespace qx
