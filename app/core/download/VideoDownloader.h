#pragma once
// Turns the video of a page into one MP4 in the user's download folder: makes a
// task, ensures its two tools (yt-dlp and ffmpeg, fetched once into the tools
// folder, checked against the SHA-256 their publishers release beside them, and
// against the checksum kept from that fetch before each use),
// picks the likely media URLs and walks a fixed chain of strategies until one
// produces a file. Status lines are the system's own Vietnamese texts.
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Task.h"
#include "app/core/download/DownloadFolders.h"
#include "app/core/download/FetchBudget.h"
#include "app/core/download/FolderClaims.h"
#include "platform/ports/DownloadMark.h"
#include "platform/ports/FileOpener.h"
#include "platform/ports/ProcessRunner.h"
#include "platform/ports/Signal.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFile;

namespace qx {

enum class VdStatus { preparing, downloading, done, error };
// "VdStatus." and the value's name.
std::string toString(VdStatus s);

struct VideoTask {
    int id = 0;
    std::string title;
    std::optional<std::string> outPath;  // set only when done
    double progress = 0;                 // -1: running without a known fraction
    std::string statusText;
    VdStatus status = VdStatus::preparing;
    std::shared_ptr<ChildProcess> process;  // the tool now running; cancel kills it
    bool cancelled = false;                 // set once by cancel; nothing changes the task after
    // The same for work on other threads (a join of segments stops at it).
    std::shared_ptr<std::atomic<bool>> halted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<FetchBudget> budget;    // what its steps may still spend; made at its start
};

// A fetch of a URL from inside the page (the text, or the bytes as base64); null
// or an error counts as nothing fetched. maxBytes: what the request may still
// bring; the page refuses a larger body before it reads it.
using PageFetch = std::function<Task<std::optional<std::string>>(std::string url, std::int64_t maxBytes)>;

// Where the tools come from: each file and, beside it in the same release, the
// publisher's checksum list that names it (the deployment's hosts).
struct ToolSources {
    std::string ytDlpUrl;                          // the latest release's yt-dlp.exe
    std::string ytDlpChecksums = "SHA2-256SUMS";    // yt-dlp's SHA-256 list
    std::string ffmpegUrl;                         // the build's archive
    std::string ffmpegChecksums = "checksums.sha256";
    static ToolSources fromDeployment();
};

class VideoDownloader final : public FolderClaims {
public:
    using TaskPtr = std::shared_ptr<VideoTask>;

    struct Deps {
        Clock* clock = nullptr;          // default: Clock::instance()
        ProcessRunner* runner = nullptr;  // none: no tool can run
        FileOpener* opener = nullptr;
        DownloadFolders folders;          // empty fields: the platform's folders
        std::optional<ToolSources> tools;  // default: the deployment's
        std::string tarPath;              // default: the system's tar
        // Diagnostic lines; default: diagLogHook at the moment of writing.
        std::function<void(const std::string&)> diag;
        // Asked before a finished file of a type that runs when opened is opened
        // (its name); none: such a file is not opened.
        std::function<Task<bool>(std::string name)> confirmOpen;
        // Marks every finished file as coming from the internet; none: no mark.
        DownloadMark* mark = nullptr;
        FetchLimits limits;
        // The sweep of what an earlier run left (sweepEarlierRun, started at the
        // program's start); none: nothing is being swept.
        SharedResult<void> earlierRunSwept;
    };

    // The page context of one download: what the tools and fetchers send.
    struct Request {
        std::string cookieHeader;
        std::string cookieFile;
        std::string pageUrl;
        std::string referer;
        std::string userAgent;
        PageFetch wvB64;
        PageFetch wvText;
    };
    using RequestPtr = std::shared_ptr<const Request>;

    static constexpr std::int64_t kToolMinBytes = 1'000'000;
    static constexpr std::int64_t kYtDlpFetchMs = 240'000;
    static constexpr std::int64_t kFfmpegFetchMs = 360'000;
    static constexpr std::int64_t kTarLimitMs = 300'000;
    static constexpr std::int64_t kWatchdogMs = 10'000;
    static constexpr int kWatchdogStalls = 3;
    static constexpr std::int64_t kMinOutputBytes = 10'000;
    static constexpr std::int64_t kStreamNoteMs = 300;
    static constexpr int kTitleLimit = 80;
    static constexpr std::int64_t kLeftoverRetryMs = 1'000;
    // A running task's work folder says until when the task may write: renewed
    // while it runs, so a file written after a run ended mid-task is not its.
    static constexpr std::int64_t kLeaseMs = 60'000;
    static constexpr std::int64_t kLeaseRenewMs = 20'000;
    // open's own answers (the downloads page shows them as they are).
    static constexpr const char* kOpenDeclined = "Bạn đã chọn không mở tệp này";
    static constexpr const char* kNoOpener = "Không có ứng dụng nào mở được tệp";
    static constexpr const char* kOpenFailed = "Không mở được tệp";

    // The process-wide instance, made on first use with the deps given to
    // setInstanceDeps before (else the defaults); never freed.
    static VideoDownloader& instance();
    static void setInstanceDeps(Deps deps);

    VideoDownloader();
    explicit VideoDownloader(Deps deps);
    ~VideoDownloader() override;
    VideoDownloader(const VideoDownloader&) = delete;
    VideoDownloader& operator=(const VideoDownloader&) = delete;

    const std::vector<TaskPtr>& tasks() const { return tasks_; }  // newest first
    Signal<>& changed() { return changed_; }                      // after every change

    // Completes when the task has ended (done, failed or cancelled).
    Task<void> download(std::string cookieHeader, std::string cookieFile, std::string pageUrl, std::string referer,
                        std::string title, std::string userAgent, std::vector<std::string> mediaUrls, PageFetch wvB64,
                        PageFetch wvText);
    void cancel(const TaskPtr& task);
    void removeTask(const TaskPtr& task);
    // Null when the file was handed to the system, else why not.
    Task<std::optional<std::string>> open(TaskPtr task);
    void wvChunk(int taskId, const QByteArray& bytes);
    void wvEnd(int taskId, bool ok, const std::string& note = "");
    void _d(const std::string& message) const;

    // What a run that ended mid-task left: its work folders leave their names at
    // once (this run's tasks count their ids from 0 again) and are removed off the
    // UI thread, and so are, in the download folder, the unfinished files of each
    // of its tasks that the task wrote (none newer than its work folder's lease;
    // the finished result stays). Run once at start, before anything of this run
    // writes; diag: the lines it leaves (default: diagLogHook when they are written).
    static Task<void> sweepEarlierRun(DownloadFolders folders, std::function<void(const std::string&)> diag = {});

    // The download folder as the download manager lists it: the files of a task
    // under way are its own, and the start's sweep goes first.
    Task<void> earlierRunSwept() override;
    bool claims(const std::string& fileName) const override;
    std::vector<std::string> claimedNames() const override { return reservedNames_; }
    // The download manager, which writes the same folder: the names it has settled
    // on count as files there. None: no claims.
    void setClaims(const FolderClaims* other) { other_ = other; }

    // Deletes cookie files of the tools ("qxcookies_*.txt") that an earlier run
    // left in the temporary folder. Called once at start.
    static void sweepStaleCookieFiles(const std::string& tempFolder);

    // --- picks (pure) ---
    static bool _isAdVideoHost(const std::string& url);
    static bool _isHlsUrl(const std::string& url);
    static bool _isMasterName(const std::string& url);
    static bool isImg(const std::string& url);
    static std::string siteOf(const std::string& url);  // host without its first "www."
    static std::string _pickMainMp4(const std::vector<std::string>& urls, const std::string& pageUrl);
    static std::string pickSegment(const std::vector<std::string>& urls);
    static std::string _pickMainM3u8(const std::vector<std::string>& urls, const std::string& pageUrl,
                                     const std::string& segUrl);
    static bool isTokened(const std::string& segUrl);
    static std::string segmentQuery(const std::string& segUrl);
    static std::string _safe(const std::string& title, std::int64_t nowMs);

    // --- tools ---
    std::string _toolsDir() const;
    std::string _saveDir() const { return folders_.downloads; }
    Task<std::optional<std::string>> _ensureYtDlp();
    Task<std::optional<std::string>> _ensureFfmpeg();

    // --- tool drivers ---
    Task<bool> _runYtDlp(TaskPtr task, std::string ytDlp, std::string ffmpeg, std::string url, std::string outDir,
                         std::string name, RequestPtr req, bool useCookieFile = true);
    Task<bool> _runFfmpeg(TaskPtr task, std::string ffmpeg, std::string inputUrl, std::string outPath, RequestPtr req);
    Task<bool> _ffmpegExec(TaskPtr task, std::string ffmpeg, std::vector<std::string> args, std::string outPath);
    static std::vector<std::string> ytDlpArgs(const std::string& ffmpeg, const std::string& url,
                                              const std::string& outDir, const std::string& name,
                                              const Request& req, bool useCookieFile);
    static std::vector<std::string> ffmpegCopyArgs(const std::string& inputUrl, const std::string& outPath,
                                                   const Request& req);
    static std::vector<std::string> remuxPlaylistArgs(const std::string& playlist, const std::string& outPath);
    static std::vector<std::string> remuxConcatArgs(const std::string& combined, const std::string& format,
                                                    const std::string& outPath);
    // The video of one MP4 and the sound of another into the output.
    static std::vector<std::string> muxArgs(const std::string& video, const std::string& audio,
                                            const std::string& outPath);

    // A free output name for title's cleaned name: "name", else "name (n)", so that
    // no name in the folder (nor one the download manager settled on) begins with
    // it and no running task's name overlaps it. Found within a bounded number
    // of tries (filenames::firstFree): each of those takes one "name (n)" at most.
    std::string freeName(const std::string& name) const;
    // The task's own work folder: the output name it holds, and the tools'
    // temporary folder (TEMP, TMP and TMPDIR of every tool it runs).
    std::string taskDir(int id) const;
    std::string toolTempDir(int id) const;
    // The task's budget, made with the deps' limits on first use.
    FetchBudget& budgetOf(const TaskPtr& task);

    // --- stream fetching ---
    Task<bool> _playlistHls(TaskPtr task, std::string ffmpeg, std::string playlistUrl, std::string outPath,
                            std::string segQuery, RequestPtr req);
    Task<std::string> _deriveHlsFromSeg(std::string segUrl, std::string referer, std::string userAgent);
    Task<bool> _tokenHls(TaskPtr task, std::string ffmpeg, std::string segUrl, std::string outPath,
                         std::string referer, std::string userAgent);
    Task<bool> _remuxSegments(TaskPtr task, std::string ffmpeg, std::string workDir,
                              std::optional<std::string> initFile, std::vector<std::string> segFiles,
                              std::string outPath);

private:
    struct ToolState;
    Task<void> runChain(TaskPtr task, RequestPtr req, std::vector<std::string> media, std::string title);
    // The strategies in order until one succeeds; source: the address the last one tried.
    Task<bool> runSteps(TaskPtr task, RequestPtr req, std::vector<std::string> media, std::string yt, std::string ff,
                        std::string name, std::string* source);
    // One strategy step: its errors are its failure, and a failure leaves no file of the name.
    Task<bool> attempt(TaskPtr task, std::string name, Task<bool> step);
    void set(const TaskPtr& task, VdStatus status, const std::string& text, double progress);
    // Every file of the task's name in the output folder but keep: its pieces and
    // any result a failed step left. A killed tool's children may hold a file a moment.
    Task<void> dropOutputs(TaskPtr task, std::string name, std::string keep);
    // At the end of a task: its outputs but keep, then its work folders.
    Task<void> dropLeftovers(TaskPtr task, std::string name, std::string keep);
    void dropWorkFolders(int id) const;
    void openTaskDir(int id, const std::string& name);
    // The work folder's lease: until when the task may write, from now.
    static void renewLease(Clock& clock, const std::string& dir);
    void keepInTaskDir(int id, const std::string& result);
    void finishDone(const TaskPtr& task, const std::string& path);
    void markFromInternet(const std::string& path, const std::string& referrer, const std::string& source);
    void notify() { changed_.notify(); }
    // The tool file is there, large enough and matches the checksum kept from its
    // fetch (hashed off the UI thread); otherwise it is deleted and false.
    Task<bool> verifiedTool(std::string path, std::string what);
    static Task<std::optional<std::string>> fetchYtDlp(VideoDownloader* self);
    static Task<std::optional<std::string>> fetchFfmpeg(VideoDownloader* self);
    // The SHA-256 that the list listName beside toolUrl gives for the tool's file name.
    Task<std::optional<std::string>> publishedChecksum(std::string toolUrl, std::string listName, std::string what);
    Task<bool> fetchToFile(std::string url, std::string path, std::int64_t timeoutMs, std::string* sha256,
                           std::int64_t* size);
    std::shared_ptr<ChildProcess> startTool(const TaskPtr& task, ProcessSpec spec);
    // As _ffmpegExec and _remuxSegments; finish false: the file is a part of the
    // result, the task is not done by it.
    Task<bool> ffmpegRun(TaskPtr task, std::string ffmpeg, std::vector<std::string> args, std::string outPath,
                         bool finish);
    Task<bool> remux(TaskPtr task, std::string ffmpeg, std::string workDir, std::optional<std::string> initFile,
                     std::vector<std::string> segFiles, std::string outPath, bool finish);

    Clock& clock_;
    ProcessRunner* runner_;
    FileOpener* opener_;
    DownloadFolders folders_;
    ToolSources tools_;
    std::string tarPath_;
    std::function<void(const std::string&)> diag_;
    std::function<Task<bool>(std::string)> confirmOpen_;
    DownloadMark* mark_;
    FetchLimits limits_;
    std::vector<std::string> reservedNames_;  // output names of the tasks under way
    const FolderClaims* other_ = nullptr;
    SharedResult<void> earlierRunSwept_;

    std::vector<TaskPtr> tasks_;
    int nextId_ = 0;
    std::map<int, std::shared_ptr<QFile>> streamSinks_;
    std::map<int, TaskPtr> streamTasks_;
    std::map<int, std::int64_t> streamReceived_;
    std::map<int, std::int64_t> streamTotal_;
    std::map<int, std::int64_t> streamLastNote_;
    std::unique_ptr<ToolState> toolState_;
    Signal<> changed_;
};

}  // namespace qx
