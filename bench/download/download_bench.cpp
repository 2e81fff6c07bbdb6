// Download throughput against the tools a person would compare with, on the same
// loopback fixture in the same run: a 200 MiB file through the download manager
// vs curl (with the manager's memory growth while streaming), and an HLS
// playlist of 300 segments through the playlist fetcher (fetch and remux) vs
// "ffmpeg -i playlist", and the memory of a playlist of 16 segments of 48 MiB
// each, all in flight at once (goal: growth under 64 MiB). Counters: ratio = the
// other tool's time / ours (>= 1 means we are as fast or faster), medians over
// the repetitions. The joins of a long video and a page's copy of a large
// segment: the longest gap between the ticks of a 50 ms timer on the event loop
// meanwhile (goal: no tick later than one period, stall_ms <= 50). Sixteen page
// copies asked at once under a task budget of 64 MiB: the peak memory (goal:
// near the budget, whatever the segments' size).
#include "app/core/browser/PageScripts.h"
#include "app/core/download/DownloadManager.h"
#include "app/core/download/VideoDownloader.h"
#include "app/core/download/VideoTools.h"
#include "platform/linux/QtProcessRunner.h"
#include "sim/fakemedia/FakeMediaTools.h"
#include "sim/testserver/HttpFixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qx::sim::FixtureReply;
using qx::sim::HttpFixture;

constexpr std::int64_t kBigFile = 200LL * 1024 * 1024;
constexpr int kSegments = 300;

void spinUntil(const std::function<bool()>& pred, int maxMs) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < maxMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::int64_t rssKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            std::int64_t v = 0;
            in >> v;
            return v;
        }
        std::getline(in, key);
    }
    return 0;
}

// A video downloader's deps with its folders in tmp (the download folder made),
// the runner, no tool sources and no diagnostic lines.
qx::VideoDownloader::Deps downloaderIn(const QTemporaryDir& tmp, qx::QtProcessRunner& runner) {
    qx::VideoDownloader::Deps d;
    d.runner = &runner;
    d.folders.downloads = tmp.filePath("dl").toStdString();
    d.folders.appSupport = tmp.filePath("as").toStdString();
    d.tools = qx::ToolSources{};
    d.diag = [](const std::string&) {};
    QDir().mkpath(QString::fromStdString(d.folders.downloads));
    return d;
}

double runCurl(const std::string& url, const QString& out) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start("/usr/bin/curl", {"-s", "-o", out, QString::fromStdString(url)});
    p.waitForFinished(120000);
    return t.nsecsElapsed() / 1e9;
}

void LoopbackFile200MiB(benchmark::State& state) {
    HttpFixture server;
    server.route("/big.bin", [](const qx::sim::FixtureRequest&) { return FixtureReply::generated(kBigFile); });
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    QTemporaryDir tmp;
    const std::string url = server.base() + "/big.bin";
    double ratioSum = 0;
    std::int64_t growth = 0;
    for (auto _ : state) {
        qx::DownloadManager::Deps d;
        d.folders.downloads = tmp.filePath("dl").toStdString();
        d.folders.appSupport = tmp.filePath("as").toStdString();
        qx::DownloadManager m(d);
        const std::int64_t before = rssKiB();
        std::int64_t peak = before;
        m.changed().connect([&] { peak = std::max(peak, rssKiB()); });
        QElapsedTimer t;
        t.start();
        auto item = m.start(url);
        spinUntil([&] { return item->status != qx::DlStatus::downloading; }, 120000);
        const double ours = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(ours);
        if (item->status != qx::DlStatus::done || item->received != kBigFile) state.SkipWithError("download failed");
        QFile::remove(QString::fromStdString(*item->path));
        const double curl = runCurl(url, tmp.filePath("curl.bin"));
        QFile::remove(tmp.filePath("curl.bin"));
        ratioSum += curl / ours;
        growth = std::max(growth, peak - before);
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
    state.counters["ratio_vs_curl"] = ratioSum / static_cast<double>(state.iterations());
    state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
}
BENCHMARK(LoopbackFile200MiB)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

struct HlsSet {
    QTemporaryDir dir;
    bool ok = false;
    HlsSet() {
        QProcess p;
        p.start("/usr/bin/ffmpeg",
                {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=44100", "-t", QString::number(kSegments), "-c:v", "libx264",
                 "-preset", "ultrafast", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-c:a", "aac", "-f",
                 "hls", "-hls_time", "1", "-hls_playlist_type", "vod", "-hls_segment_filename",
                 dir.filePath("seg%d.ts"), dir.filePath("media.m3u8")});
        ok = p.waitForFinished(300000) && p.exitCode() == 0;
    }
};

void HlsPlaylist300Segments(benchmark::State& state) {
    static HlsSet set;
    if (!set.ok) {
        state.SkipWithError("no HLS fixture (ffmpeg)");
        return;
    }
    HttpFixture server;
    server.serveFile("", "/hls/media.m3u8", set.dir.filePath("media.m3u8").toStdString());
    for (int i = 0; i < kSegments; ++i)
        server.serveFile("", "/hls/seg" + std::to_string(i) + ".ts",
                         set.dir.filePath(QString("seg%1.ts").arg(i)).toStdString());
    server.start();
    const std::string url = server.base() + "/hls/media.m3u8";
    QTemporaryDir tmp;
    // The real ffmpeg as the downloader's tool, padded past the tool size.
    const std::string tools = tmp.filePath("as/tools").toStdString();
    QDir().mkpath(QString::fromStdString(tools));
    const std::string ff = tools + "/ffmpeg.exe";
    QFile::copy("/usr/bin/ffmpeg", QString::fromStdString(ff));
    {
        QFile f(QString::fromStdString(ff));
        f.open(QIODevice::Append);
        f.write(QByteArray(1'200'000, '\0'));
    }
    QFile::setPermissions(QString::fromStdString(ff), QFile::permissions(QString::fromStdString(ff)) | QFileDevice::ExeOwner);
    qx::QtProcessRunner runner;
    qx::keepChecksum(ff, qx::sha256OfFile(ff));  // as a fetch keeps it
    const qx::VideoDownloader::Deps d = downloaderIn(tmp, runner);
    qx::VideoDownloader vd(d);
    auto req = std::make_shared<qx::VideoDownloader::Request>();
    double ratioSum = 0;
    for (auto _ : state) {
        auto task = std::make_shared<qx::VideoTask>();
        const std::string out = d.folders.downloads + "/ours.mp4";
        bool finished = false;
        bool ok = false;
        struct Drive {
            static qx::Task<void> run(qx::Task<bool> t, bool* finished, bool* ok) {
                *ok = co_await t;
                *finished = true;
            }
        };
        QElapsedTimer t;
        t.start();
        qx::spawn(Drive::run(vd._playlistHls(task, ff, url, out, "", req), &finished, &ok));
        spinUntil([&] { return finished; }, 300000);
        const double ours = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(ours);
        if (!ok) state.SkipWithError("playlist fetch failed");

        QElapsedTimer t2;
        t2.start();
        QProcess p;
        p.start("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", QString::fromStdString(url), "-c", "copy", "-bsf:a",
                                    "aac_adtstoasc", tmp.filePath("theirs.mp4")});
        p.waitForFinished(300000);
        const double theirs = t2.nsecsElapsed() / 1e9;
        ratioSum += theirs / ours;
    }
    state.counters["ratio_vs_ffmpeg"] = ratioSum / static_cast<double>(state.iterations());
}
BENCHMARK(HlsPlaylist300Segments)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Sixteen segments of 48 MiB, one batch: the peak resident memory of the whole
// fetch above what the process held before (the remux is a fake tool's).
void HlsSegments16x48MiB(benchmark::State& state) {
    constexpr int kCount = 16;
    constexpr std::int64_t kSegment = 48LL * 1024 * 1024;
    HttpFixture server;
    std::string playlist = "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n";
    for (int i = 0; i < kCount; ++i) {
        playlist += "#EXTINF:1,\ns" + std::to_string(i) + ".m4s\n";
        server.route("/m/s" + std::to_string(i) + ".m4s",
                     [](const qx::sim::FixtureRequest&) { return FixtureReply::generated(kSegment); });
    }
    playlist += "#EXT-X-ENDLIST\n";
    server.route("/m/media.m3u8", [playlist](const qx::sim::FixtureRequest&) { return FixtureReply::text(200, playlist); });
    server.route("/m/init.mp4", [](const qx::sim::FixtureRequest&) {
        return FixtureReply::bytes(std::string("\0\0\0\x10" "ftypisom\0\0\0\0", 16));
    });
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    QTemporaryDir tmp;
    const std::string ff = tmp.filePath("as/tools/ffmpeg.exe").toStdString();
    if (!qx::sim::installPadded(qx::sim::fakeMediaToolPath(), ff)) {
        state.SkipWithError("no fake tool");
        return;
    }
    qx::QtProcessRunner runner;
    qx::keepChecksum(ff, qx::sha256OfFile(ff));  // as a fetch keeps it
    const qx::VideoDownloader::Deps d = downloaderIn(tmp, runner);
    qx::VideoDownloader vd(d);
    auto req = std::make_shared<qx::VideoDownloader::Request>();
    // From the memory held before the first repetition: what earlier ones kept counts too.
    static const std::int64_t before = rssKiB();
    std::int64_t growth = 0;
    for (auto _ : state) {
        auto task = std::make_shared<qx::VideoTask>();
        bool finished = false;
        bool ok = false;
        struct Drive {
            static qx::Task<void> run(qx::Task<bool> t, bool* finished, bool* ok) {
                *ok = co_await t;
                *finished = true;
            }
        };
        std::int64_t peak = rssKiB();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, rssKiB()); });
        sampler.start(5);
        QElapsedTimer t;
        t.start();
        qx::spawn(Drive::run(vd._playlistHls(task, ff, server.base() + "/m/media.m3u8", d.folders.downloads + "/m.mp4",
                                             "", req),
                             &finished, &ok));
        spinUntil([&] { return finished; }, 300000);
        sampler.stop();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (!ok) state.SkipWithError("playlist fetch failed");
        growth = peak - before;
    }
    state.SetBytesProcessed(state.iterations() * kCount * kSegment);
    state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
}
BENCHMARK(HlsSegments16x48MiB)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace {

// A 20 s MP4 with its index at the front, as a page's direct video.
struct DirectClip {
    QTemporaryDir dir;
    std::string path;
    bool ok = false;
    DirectClip() {
        path = dir.filePath("clip.mp4").toStdString();
        QProcess p;
        p.start("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f",
                                    "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "20", "-c:v", "libx264",
                                    "-preset", "ultrafast", "-c:a", "aac", "-movflags", "+faststart",
                                    QString::fromStdString(path)});
        ok = p.waitForFinished(300000) && p.exitCode() == 0;
    }
};

double secondsOf(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

// One direct MP4 of the page's site: curl alone, then the whole chain (task,
// tool checks, ffmpeg's copy, the check of the result, the folder sweep).
// Counters: chain_over_curl (the chain's time / curl's), and where the chain's
// time goes: ffmpeg_start_ms (ffmpeg doing nothing), ffmpeg_copy_ms (the same
// copy run by hand) and ours_ms (the chain less that copy).
void DirectMp4ChainVsCurl(benchmark::State& state) {
    static DirectClip clip;
    if (!clip.ok) {
        state.SkipWithError("no MP4 fixture (ffmpeg)");
        return;
    }
    HttpFixture server;
    server.serveFile("", "/v/clip.mp4", clip.path, "video/mp4");
    server.start();
    const std::string page = server.base() + "/watch";
    const std::string url = server.base() + "/v/clip.mp4";
    QTemporaryDir tmp;
    const std::string tools = tmp.filePath("as/tools").toStdString();
    QDir().mkpath(QString::fromStdString(tools));
    const std::string ff = tools + "/ffmpeg.exe";
    const std::string yt = tools + "/yt-dlp.exe";
    qx::sim::installPadded("/usr/bin/ffmpeg", ff);
    qx::sim::installPadded(qx::sim::fakeMediaToolPath(), yt);  // present, never run on this road
    qx::keepChecksum(ff, qx::sha256OfFile(ff));
    qx::keepChecksum(yt, qx::sha256OfFile(yt));
    qx::QtProcessRunner runner;
    qx::VideoDownloader::Deps d = downloaderIn(tmp, runner);
    d.folders.temp = tmp.filePath("tmp").toStdString();
    qx::VideoDownloader vd(d);
    std::vector<double> curl, copy, start, chain;
    for (auto _ : state) {
        curl.push_back(secondsOf("/usr/bin/curl", {"-s", "-o", tmp.filePath("curl.mp4"), QString::fromStdString(url)}));
        start.push_back(secondsOf("/usr/bin/ffmpeg", {"-v", "error", "-version"}));
        copy.push_back(secondsOf(QString::fromStdString(ff),
                                 {"-v", "error", "-y", "-f", "mov", "-i", QString::fromStdString(url), "-c", "copy",
                                  tmp.filePath("copy.mp4")}));
        bool finished = false;
        struct Drive {
            static qx::Task<void> run(qx::Task<void> t, bool* finished) {
                co_await t;
                *finished = true;
            }
        };
        QElapsedTimer t;
        t.start();
        qx::spawn(Drive::run(vd.download("", "", page, page, "Clip", "Bench/1.0", {url}, {}, {}), &finished));
        spinUntil([&] { return finished; }, 300000);
        chain.push_back(t.nsecsElapsed() / 1e9);
        state.SetIterationTime(chain.back());
        const auto task = vd.tasks().front();
        if (task->status != qx::VdStatus::done) state.SkipWithError("the chain did not finish the video");
        if (task->outPath) QFile::remove(QString::fromStdString(*task->outPath));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["chain_over_curl"] = median(chain) / median(curl);
    state.counters["curl_ms"] = median(curl) * 1000;
    state.counters["ffmpeg_start_ms"] = median(start) * 1000;
    state.counters["ffmpeg_copy_ms"] = median(copy) * 1000;
    state.counters["ours_ms"] = (median(chain) - median(copy)) * 1000;
}
BENCHMARK(DirectMp4ChainVsCurl)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

namespace {

// Watches the event loop: a 50 ms timer, and the longest time between two of its ticks.
struct LoopWatch {
    static constexpr int kTickMs = 50;
    QTimer timer;
    QElapsedTimer since;
    std::int64_t longest = 0;
    LoopWatch() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max<std::int64_t>(longest, since.restart());
        });
    }
    void start() {
        longest = 0;
        since.start();
        timer.start(kTickMs);
    }
    void stop() {
        timer.stop();
        longest = std::max<std::int64_t>(longest, since.elapsed());
    }
    void report(benchmark::State& state) const {
        state.counters["max_tick_gap_ms"] = static_cast<double>(longest);
        state.counters["stall_ms"] = static_cast<double>(std::max<std::int64_t>(0, longest - kTickMs));
    }
};

// Bytes that read as MPEG-TS: 188-byte packets, each starting with the sync byte.
QByteArray tsBytes(std::int64_t size) {
    QByteArray b(static_cast<qsizetype>(size), 'v');
    for (qsizetype at = 0; at < b.size(); at += 188) b[at] = 0x47;
    return b;
}

// A fake ffmpeg in a tools folder, verified as a fetch leaves it.
std::string fakeFfmpegIn(const QTemporaryDir& tmp) {
    const std::string ff = tmp.filePath("as/tools/ffmpeg.exe").toStdString();
    if (!qx::sim::installPadded(qx::sim::fakeMediaToolPath(), ff)) return "";
    qx::keepChecksum(ff, qx::sha256OfFile(ff));
    return ff;
}

struct SegmentSet {
    QTemporaryDir dir;
    std::vector<std::string> files;
    bool ok = true;
    SegmentSet(int count, std::int64_t each) {
        const QByteArray bytes = tsBytes(each);
        for (int i = 0; i < count && ok; ++i) {
            const QString path = dir.filePath(QString("%1.seg").arg(i));
            QFile f(path);
            ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
            files.push_back(path.toStdString());
        }
    }
};

qx::Task<void> finishInto(qx::Task<bool> t, bool* finished, bool* ok) {
    *ok = co_await t;
    *finished = true;
}

}  // namespace

// 500 TS segments of 1 MB joined into one file for ffmpeg (a fake one here: the
// join is what runs in this process).
void JoinTsSegments500MB(benchmark::State& state) {
    static SegmentSet set(500, 1'000'000);
    if (!set.ok) {
        state.SkipWithError("no segments");
        return;
    }
    QTemporaryDir tmp;
    const std::string ff = fakeFfmpegIn(tmp);
    qx::QtProcessRunner runner;
    const qx::VideoDownloader::Deps d = downloaderIn(tmp, runner);
    qx::VideoDownloader vd(d);
    LoopWatch watch;
    std::int64_t worst = 0;
    for (auto _ : state) {
        auto task = std::make_shared<qx::VideoTask>();
        const std::string work = tmp.filePath("work").toStdString();
        QDir().mkpath(QString::fromStdString(work));
        bool finished = false;
        bool ok = false;
        QElapsedTimer t;
        t.start();
        watch.start();
        qx::spawn(finishInto(vd._remuxSegments(task, ff, work, std::nullopt, set.files, d.folders.downloads + "/j.mp4"),
                             &finished, &ok));
        spinUntil([&] { return finished; }, 300000);
        watch.stop();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (!ok) state.SkipWithError("the join failed");
        worst = std::max(worst, watch.longest);
        QDir(QString::fromStdString(work)).removeRecursively();
        QFile::remove(QString::fromStdString(d.folders.downloads + "/j.mp4"));
    }
    watch.longest = worst;
    watch.report(state);
    state.SetBytesProcessed(state.iterations() * 500LL * 1'000'000);
}
BENCHMARK(JoinTsSegments500MB)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

namespace {

struct PageCopy {
    static qx::Task<std::optional<std::string>> text(std::string) {
        co_return std::optional<std::string>("#EXTM3U\n#EXTINF:1,\nbig.ts\n#EXT-X-ENDLIST\n");
    }
    // Copies made before the clock starts, handed over whole: a page's answer
    // arrives as one string, and copying it here would be the bench's own stall.
    static inline std::vector<std::string> ready;
    static qx::Task<std::optional<std::string>> b64(std::string, std::int64_t) {
        if (ready.empty()) co_return std::nullopt;
        std::optional<std::string> out(std::move(ready.back()));
        ready.pop_back();
        co_return out;
    }
};

}  // namespace

// A playlist only the page can fetch, whose one segment of 256 MiB comes as the
// page's base64 copy: decoded and written, then joined for ffmpeg (a fake one).
void PageCopyOfA256MiBSegment(benchmark::State& state) {
    HttpFixture server;
    server.route("/p/media.m3u8", [](const qx::sim::FixtureRequest&) { return FixtureReply::text(403, "no"); });
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    static const std::string copy = tsBytes(256LL << 20).toBase64().toStdString();
    QTemporaryDir tmp;
    const std::string ff = fakeFfmpegIn(tmp);
    qx::QtProcessRunner runner;
    const qx::VideoDownloader::Deps d = downloaderIn(tmp, runner);
    qx::VideoDownloader vd(d);
    auto req = std::make_shared<qx::VideoDownloader::Request>();
    req->wvText = [](std::string u, std::int64_t) { return PageCopy::text(std::move(u)); };
    req->wvB64 = [](std::string u, std::int64_t cap) { return PageCopy::b64(std::move(u), cap); };
    LoopWatch watch;
    std::int64_t worst = 0;
    for (auto _ : state) {
        auto task = std::make_shared<qx::VideoTask>();
        PageCopy::ready.assign(1, copy);
        bool finished = false;
        bool ok = false;
        QElapsedTimer t;
        t.start();
        watch.start();
        qx::spawn(finishInto(vd._playlistHls(task, ff, server.base() + "/p/media.m3u8", d.folders.downloads + "/p.mp4",
                                             "", req),
                             &finished, &ok));
        spinUntil([&] { return finished; }, 300000);
        watch.stop();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (!ok) state.SkipWithError("the page road failed");
        worst = std::max(worst, watch.longest);
        QFile::remove(QString::fromStdString(d.folders.downloads + "/p.mp4"));
    }
    watch.longest = worst;
    watch.report(state);
    state.SetBytesProcessed(state.iterations() * (256LL << 20));
}
BENCHMARK(PageCopyOfA256MiBSegment)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

namespace {

// The page as the fetcher sees it: every segment answered only from inside the
// page, as a base64 copy that the page makes of the whole body unless the body
// is larger than the page's cap (the page knows the length before it reads).
// Each copy is made when asked and handed over a moment later, as a renderer
// answers: the copies asked together are held together.
struct SixteenCopies {
    static inline std::int64_t segment = 0;
    static inline std::string copy;  // the base64 of one segment
    static inline std::int64_t held = 0;
    static inline std::int64_t mostHeld = 0;
    static qx::Task<std::optional<std::string>> text(std::string) {
        std::string list = "#EXTM3U\n";
        for (int i = 0; i < 16; ++i) list += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
        co_return std::optional<std::string>(list + "#EXT-X-ENDLIST\n");
    }
    static qx::Task<std::optional<std::string>> b64(std::string, std::int64_t cap) {
        if (segment > cap) co_return std::nullopt;
        std::optional<std::string> out(copy);
        held += static_cast<std::int64_t>(out->size());
        mostHeld = std::max(mostHeld, held);
        co_await qx::delay(20);
        held -= static_cast<std::int64_t>(out->size());
        co_return out;
    }
};

}  // namespace

// Sixteen segments in one batch that only the page can fetch, under a task budget
// of 64 MiB (a share of 4 MiB each): the peak resident memory above what the
// process held before, and the most page copies held at once. Arg: the segment
// size in MiB (48: larger than a share; 3: within one).
void PageCopies16Under64MiB(benchmark::State& state) {
    HttpFixture server;
    server.route("/c/media.m3u8", [](const qx::sim::FixtureRequest&) { return FixtureReply::text(403, "no"); });
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    SixteenCopies::segment = state.range(0) << 20;
    SixteenCopies::copy = tsBytes(SixteenCopies::segment).toBase64().toStdString();
    QTemporaryDir tmp;
    const std::string ff = fakeFfmpegIn(tmp);
    qx::QtProcessRunner runner;
    qx::VideoDownloader::Deps d = downloaderIn(tmp, runner);
    d.limits.bytes = 64LL << 20;
    qx::VideoDownloader vd(d);
    auto req = std::make_shared<qx::VideoDownloader::Request>();
    req->wvText = [](std::string u, std::int64_t) { return SixteenCopies::text(std::move(u)); };
    // As the page's script does: it reads no body above the cap it is given (or its own).
    req->wvB64 = [](std::string u, std::int64_t cap) {
        return SixteenCopies::b64(std::move(u), std::min(cap, qx::browser::kPageBytesCap));
    };
    const std::int64_t before = rssKiB();
    std::int64_t growth = 0;
    for (auto _ : state) {
        SixteenCopies::mostHeld = 0;
        auto task = std::make_shared<qx::VideoTask>();
        bool finished = false;
        bool ok = false;
        std::int64_t peak = rssKiB();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, rssKiB()); });
        sampler.start(2);
        QElapsedTimer t;
        t.start();
        qx::spawn(finishInto(vd._playlistHls(task, ff, server.base() + "/c/media.m3u8", d.folders.downloads + "/c.mp4",
                                             "", req),
                             &finished, &ok));
        spinUntil([&] { return finished; }, 300000);
        sampler.stop();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        growth = std::max(growth, peak - before);
        QFile::remove(QString::fromStdString(d.folders.downloads + "/c.mp4"));
    }
    SixteenCopies::copy.clear();
    SixteenCopies::copy.shrink_to_fit();
    state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
    state.counters["copies_held_MiB"] = static_cast<double>(SixteenCopies::mostHeld) / (1 << 20);
}
BENCHMARK(PageCopies16Under64MiB)->Arg(48)->Arg(3)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
