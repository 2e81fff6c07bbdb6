// How yt-dlp and ffmpeg are run: every argument in order, what is read from
// their output, the growth watchdog that stops a stalled ffmpeg, and when a run
// counts as success. Only an absolute http(s) URL reaches a tool (for yt-dlp
// after "--"); a header value with a line break is never passed on; the page's
// Cookie header goes only to a host of the page's site. ffmpeg is always told
// its input's format and the only protocols it may use; the result of a run is
// the file we named or one inside the output folder, never where the tool's
// output points elsewhere; no run outlasts the task's time budget. yt-dlp reads
// no configuration or cache of the person's, and says everything in UTF-8; each
// tool runs with its temporary folder inside the task's work folder.
#include "app/core/download/CookieRules.h"
#include "app/core/download/HttpClient.h"
#include "app/core/download/Mp4Check.h"
#include "app/core/download/ToolOutput.h"
#include "app/core/download/VideoFiles.h"
#include "app/core/download/VideoTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace qx {

namespace {

// The page's Cookie header for a request to url, or empty.
std::string cookieFor(const VideoDownloader::Request& req, const std::string& url) {
    if (!cookies::usableHeaderValue(req.cookieHeader)) return "";
    return cookies::inPageScope(cookies::hostOfUrl(url), cookies::hostOfUrl(req.pageUrl)) ? req.cookieHeader : std::string();
}

// yt-dlp reads "%" in its output template as a field: a literal one is "%%".
std::string templateLiteral(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

struct YtDlpRead {
    tools::LineSplitter lines{false};
    tools::YtDlpProgress progress;
    std::string lastDestination;
};

struct FfmpegRead {
    tools::LineSplitter lines{true};  // progress lines end with a carriage return only
    std::string lastError;
    std::string broke;  // the line that said the input broke off, if one did
};

struct Watch {
    std::int64_t lastSize = 0;
    int stalls = 0;
    bool killed = false;
    bool overBudget = false;
};

std::int64_t sizeOf(const std::string& path) {
    const QFileInfo f(QString::fromStdString(path));
    return f.exists() ? f.size() : 0;
}

// What ffmpeg may open for a network copy (a proxy included).
const char* const kNetworkProtocols = "http,https,tcp,tls,httpproxy";

}  // namespace

std::vector<std::string> VideoDownloader::ytDlpArgs(const std::string& ffmpeg, const std::string& url,
                                                    const std::string& outDir, const std::string& name,
                                                    const Request& req, bool useCookieFile) {
    // No yt-dlp.conf of the person's (it could move the parts, add files or
    // download nothing) and no cache of theirs; its lines in UTF-8 whatever the
    // system's code page.
    std::vector<std::string> a = {"--ignore-config", "--no-cache-dir", "--encoding", "utf-8",
                                  "--no-playlist",   "--no-warnings",  "--newline",  "--ffmpeg-location",
                                  ffmpeg,            "-f",             "bv*+ba/b",   "--merge-output-format",
                                  "mp4",             "-o",             templateLiteral(joinPath(outDir, name)) + ".%(ext)s"};
    if (cookies::usableHeaderValue(req.referer)) a.insert(a.end(), {"--referer", req.referer});
    if (cookies::usableHeaderValue(req.userAgent)) a.insert(a.end(), {"--user-agent", req.userAgent});
    const bool fileThere =
        useCookieFile && !req.cookieFile.empty() && QFileInfo(QString::fromStdString(req.cookieFile)).isFile();
    if (fileThere) {
        a.insert(a.end(), {"--cookies", req.cookieFile});
    } else if (const std::string c = cookieFor(req, url); !c.empty()) {
        a.insert(a.end(), {"--add-header", "Cookie: " + c});
    }
    a.insert(a.end(), {"--", url});
    return a;
}

std::vector<std::string> VideoDownloader::ffmpegCopyArgs(const std::string& inputUrl, const std::string& outPath,
                                                         const Request& req) {
    // An MP4 over the network: whatever the server sends is read as MP4, so an
    // answer that is a playlist cannot lead ffmpeg to other addresses or files.
    std::vector<std::string> a = {"-y", "-rw_timeout", "20000000", "-protocol_whitelist", kNetworkProtocols,
                                  "-f", "mov"};
    std::string block;
    if (cookies::usableHeaderValue(req.referer)) block += "Referer: " + req.referer + "\r\n";
    if (cookies::usableHeaderValue(req.userAgent)) block += "User-Agent: " + req.userAgent + "\r\n";
    if (const std::string c = cookieFor(req, inputUrl); !c.empty()) block += "Cookie: " + c + "\r\n";
    if (!block.empty()) a.insert(a.end(), {"-headers", block});
    a.insert(a.end(), {"-i", inputUrl, "-c", "copy", "-bsf:a", "aac_adtstoasc", outPath});
    return a;
}

std::vector<std::string> VideoDownloader::remuxPlaylistArgs(const std::string& playlist, const std::string& outPath) {
    return {"-y", "-protocol_whitelist", "file", "-f", "hls", "-allowed_extensions", "ALL", "-i", playlist,
            "-c", "copy", "-bsf:a", "aac_adtstoasc", outPath};
}

std::vector<std::string> VideoDownloader::remuxConcatArgs(const std::string& combined, const std::string& format,
                                                          const std::string& outPath) {
    return {"-y", "-protocol_whitelist", "file", "-f", format, "-i", combined, "-c", "copy", "-bsf:a",
            "aac_adtstoasc", outPath};
}

std::vector<std::string> VideoDownloader::muxArgs(const std::string& video, const std::string& audio,
                                                  const std::string& outPath) {
    return {"-y", "-protocol_whitelist", "file", "-f", "mov", "-i", video, "-f", "mov", "-i", audio,
            "-map", "0:v", "-map", "1:a", "-c", "copy", outPath};
}

std::shared_ptr<ChildProcess> VideoDownloader::startTool(const TaskPtr& task, ProcessSpec spec) {
    if (!runner_) return nullptr;
    spec.endsWithApp = true;  // a download never outlives the program that wanted it
    // Both write UTF-8 (yt-dlp because it is told to), and what they unpack or
    // leave in a temporary folder goes with the task's work folder.
    spec.outputCodePage = OutputCodePage::utf8;
    const std::string temp = toolTempDir(task->id);
    if (ensureFolder(temp)) {
        const std::string native = QDir::toNativeSeparators(QString::fromStdString(temp)).toStdString();
        for (const char* v : {"TEMP", "TMP", "TMPDIR"}) spec.environment.emplace_back(v, native);
    }
    std::shared_ptr<ChildProcess> child(runner_->start(std::move(spec)));
    task->process = child;
    return child;
}

Task<bool> VideoDownloader::_runYtDlp(TaskPtr task, std::string ytDlp, std::string ffmpeg, std::string url,
                                      std::string outDir, std::string name, RequestPtr req, bool useCookieFile) {
    if (task->cancelled) co_return false;
    if (!isWebUrl(url)) {
        _d("ytdlp skipped: not an http(s) URL");
        co_return false;
    }
    const bool ytDlpVerified = co_await verifiedTool(ytDlp, "yt-dlp");
    if (!ytDlpVerified) co_return false;
    const bool ffmpegVerified = co_await verifiedTool(ffmpeg, "ffmpeg");
    if (!ffmpegVerified || task->cancelled) co_return false;

    ProcessSpec spec;
    spec.program = ytDlp;
    spec.args = ytDlpArgs(ffmpeg, url, outDir, name, *req, useCookieFile);
    auto st = std::make_shared<YtDlpRead>();
    auto onLine = [this, task, st](const std::string& raw) {
        const tools::YtDlpLine line = tools::readYtDlpLine(raw);
        const std::optional<double> progress = st->progress.take(line);
        if (progress && !task->cancelled && *progress != task->progress) {
            task->progress = *progress;
            notify();
        }
        if (line.destination) st->lastDestination = *line.destination;
    };
    spec.onStdout = [st, onLine](const std::string& chunk) { st->lines.feed(chunk, onLine); };
    auto child = startTool(task, std::move(spec));
    if (!child) co_return false;
    // No run outlasts the task's time budget.
    Timer deadline(clock_);
    deadline.start(std::max<std::int64_t>(1, budgetOf(task).deadlineMs() - clock_.monotonicMs()),
                   [child] { child->kill(); });
    const int code = co_await child->finished();
    deadline.stop();
    st->lines.finish(onLine);
    if (task->process == child) task->process = nullptr;
    if (task->cancelled) co_return false;
    if (code != 0) co_return false;

    // The result is the file we named: "name.mp4", else the last destination
    // when it is "name.<ext>" in the output folder. Another task's file of a
    // longer name, or a piece of ours, never is.
    auto ours = [&](const std::string& path) {
        return videofiles::isResult(QFileInfo(QString::fromStdString(path)).fileName().toStdString(), name) &&
               videofiles::fileInFolder(path, outDir);
    };
    std::string result;
    const QDir dir(QString::fromStdString(outDir));
    for (const QString& f : dir.entryList(QDir::Files, QDir::Unsorted)) {
        const std::string full = joinPath(outDir, f.toStdString());
        if (f.compare(QString::fromStdString(name) + QLatin1String(".mp4"), Qt::CaseInsensitive) == 0 && ours(full)) {
            result = full;
            break;
        }
    }
    if (result.empty() && !st->lastDestination.empty()) {
        if (ours(st->lastDestination))
            result = st->lastDestination;
        else
            _d("ytdlp destination outside the output name: ignored");
    }
    if (result.empty()) co_return false;
    if (const std::string why = mp4::problemOfFile(result); !why.empty()) {
        _d("ytdlp result unreadable: " + why);
        QFile::remove(QString::fromStdString(result));
        co_return false;
    }
    finishDone(task, result);
    co_return true;
}

Task<bool> VideoDownloader::_runFfmpeg(TaskPtr task, std::string ffmpeg, std::string inputUrl, std::string outPath,
                                       RequestPtr req) {
    if (!isWebUrl(inputUrl)) {
        _d("ffmpeg skipped: not an http(s) URL");
        co_return false;
    }
    const bool ok = co_await _ffmpegExec(task, ffmpeg, ffmpegCopyArgs(inputUrl, outPath, *req), outPath);
    co_return ok;
}

Task<bool> VideoDownloader::_ffmpegExec(TaskPtr task, std::string ffmpeg, std::vector<std::string> args,
                                        std::string outPath) {
    return ffmpegRun(std::move(task), std::move(ffmpeg), std::move(args), std::move(outPath), true);
}

Task<bool> VideoDownloader::ffmpegRun(TaskPtr task, std::string ffmpeg, std::vector<std::string> args,
                                      std::string outPath, bool finish) {
    if (task->cancelled) co_return false;
    const bool ffmpegVerified = co_await verifiedTool(ffmpeg, "ffmpeg");
    if (!ffmpegVerified || task->cancelled) co_return false;
    QFile::remove(QString::fromStdString(outPath));

    ProcessSpec spec;
    spec.program = ffmpeg;
    spec.args = std::move(args);
    auto st = std::make_shared<FfmpegRead>();
    auto onLine = [st](const std::string& raw) {
        auto t = tools::ffmpegLine(raw);
        if (!t) return;
        if (st->broke.empty() && tools::ffmpegInputBroke(*t)) st->broke = *t;
        st->lastError = std::move(*t);
    };
    spec.onStderr = [st, onLine](const std::string& chunk) { st->lines.feed(chunk, onLine); };
    auto child = startTool(task, std::move(spec));
    if (!child) {
        _d("ffmpeg EXC no process runner");
        co_return false;
    }
    set(task, task->status, task->statusText, -1);

    auto watch = std::make_shared<Watch>();
    Timer watchdog(clock_);
    FetchBudget* budget = &budgetOf(task);
    Clock* clock = &clock_;
    watchdog.startPeriodic(kWatchdogMs, [watch, child, outPath, budget, clock] {
        if (watch->killed) return;
        const std::int64_t size = sizeOf(outPath);
        if (clock->monotonicMs() >= budget->deadlineMs() || size > budget->byteLimit()) {
            // Past the task's time, or a file larger than the task may fetch at all.
            watch->overBudget = watch->killed = true;
            child->kill();
            return;
        }
        if (size > watch->lastSize) {
            watch->lastSize = size;
            watch->stalls = 0;
            return;
        }
        if (++watch->stalls >= kWatchdogStalls) {
            watch->killed = true;
            child->kill();
        }
    });
    const int code = co_await child->finished();
    watchdog.stop();
    st->lines.finish(onLine);
    const std::int64_t size = sizeOf(outPath);
    _d("ffmpeg exit=" + std::to_string(code) + " out=" + std::to_string(size / 1024) + "KB err=" + st->lastError);
    if (task->process == child) task->process = nullptr;
    if (task->cancelled) co_return false;
    if (watch->killed) {
        // Stopped for not growing, or past the budget: what it wrote is not the whole video.
        _d(watch->overBudget ? "ffmpeg over the task's budget: output dropped" : "ffmpeg stalled: output dropped");
        QFile::remove(QString::fromStdString(outPath));
        co_return false;
    }
    if (!st->broke.empty()) {
        // It exits 0 after a cut input: what it wrote is a part of the video.
        _d("ffmpeg input broke off: output dropped (" + st->broke + ")");
        QFile::remove(QString::fromStdString(outPath));
        co_return false;
    }
    // A part of the result (one track of two) may be small; the result may not,
    // and it does not stay for a later step to take it for its own.
    if (size <= (finish ? kMinOutputBytes : 0)) {
        QFile::remove(QString::fromStdString(outPath));
        co_return false;
    }
    if (const std::string why = mp4::problemOfFile(outPath); !why.empty()) {
        _d("ffmpeg output unreadable: " + why);
        QFile::remove(QString::fromStdString(outPath));
        co_return false;
    }
    if (finish) finishDone(task, outPath);
    co_return true;
}

}  // namespace qx
