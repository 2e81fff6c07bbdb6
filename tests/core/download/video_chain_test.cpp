// The video downloader with real processes: the fake yt-dlp and ffmpeg (padded
// past the size a tool must have) decide each step, so the strategy chain's
// order, the tool drivers' reading and success rules, cancel, the growth
// watchdog and the fetching and checking of the tools can be watched.
#include "VideoTestRig.h"

#include "sim/clock/VirtualClock.h"

#include <QFile>
#include <QProcess>

#include <cmath>

namespace {

using qx::VdStatus;
using qx::VideoDownloader;
using qx::sim::FixtureReply;
using qx::sim::FixtureRequest;
using qx::sim::scriptTool;
using qx::sim::toolCalls;
using qx::test::fileSize;
using qx::test::runDownload;
using qx::test::spinUntil;
using Lines = std::vector<std::string>;

class VideoChainTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.installTools(false)); }
    qx::test::VideoRig rig;
};

TEST_F(VideoChainTest, EmptyMediaListLeavesItToYtDlpOnThePage) {
    scriptTool(rig.ytDlp(), {"fail_on=/watch"});
    auto vd = rig.make();
    auto task = runDownload(*vd, rig.url("/watch"), {});
    EXPECT_EQ(rig.steps(), (Lines{"ytdlp ok=false", "ALL FAILED"}));
    EXPECT_EQ(task->status, VdStatus::error);
    EXPECT_EQ(task->statusText, "Trang này chưa tải được");
    EXPECT_TRUE(rig.saw("vd download page=" + rig.url("/watch") + " videos=0"));
    EXPECT_TRUE(rig.saw("vd tools ytdlp=true ffmpeg=true"));
}

TEST_F(VideoChainTest, DirectMp4OfThePageSiteIsCopiedByFfmpegFirst) {
    auto vd = rig.make();
    std::vector<double> progress;
    vd->changed().connect([&] {
        if (!vd->tasks().empty()) progress.push_back(vd->tasks().front()->progress);
    });
    auto task = runDownload(*vd, "http://www.site.test/watch", {"http://media.site.test/v/main.mp4"}, "My: clip");
    EXPECT_EQ(rig.steps(), (Lines{"direct-ffmpeg ok"}));
    EXPECT_EQ(task->status, VdStatus::done);
    EXPECT_EQ(task->statusText, "Xong");
    EXPECT_EQ(task->progress, 1);
    EXPECT_EQ(task->outPath, std::optional<std::string>(rig.out("My_ clip.mp4")));
    EXPECT_EQ(fileSize(*task->outPath), 20000);
    EXPECT_TRUE(toolCalls(rig.ytDlp()).empty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);  // preparing
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), -1.0) != progress.end());

    EXPECT_EQ(qx::test::waitTask(vd->open(task)).value(), std::nullopt);
    EXPECT_EQ(rig.opener.opened, (Lines{*task->outPath}));
}

TEST_F(VideoChainTest, AnMp4OnAnotherSiteWaitsForYtDlpOnThePage) {
    scriptTool(rig.ytDlp(), {"fail_on=/watch"});
    auto vd = rig.make();
    auto task = runDownload(*vd, "http://www.site.test/watch", {"http://cdn.other.test/v.mp4"});
    EXPECT_EQ(rig.steps(), (Lines{"ytdlp ok=false", "ffmpeg-mp4 ok=true"}));
    EXPECT_EQ(task->status, VdStatus::done);
}

TEST_F(VideoChainTest, TokenedSegmentWithoutManifestSkipsYtDlpUntilTheEnd) {
    scriptTool(rig.ytDlp(), {"fail_on=/watch"});
    rig.server.route("/watch", [](const FixtureRequest&) { return FixtureReply::text(200, "<html>"); });
    auto vd = rig.make();
    const std::string seg = rig.url("/v/chunk-v1-a1.1.m4s?token=abc");
    auto task = runDownload(*vd, rig.url("/watch"), {seg, rig.url("/v/poster.mp4")}, "Clip", "sid=1");
    EXPECT_EQ(rig.steps(), (Lines{"tokenHls ok=false", "ffmpeg-mp4 ok=true"}));
    EXPECT_EQ(task->status, VdStatus::done);
    // Derived playlists were asked beside the segment (and in its parent) with its query.
    EXPECT_EQ(rig.server.requestsTo("/v/index.m3u8").size(), 1u);
    EXPECT_EQ(rig.server.requestsTo("/v/index.m3u8")[0].query, "?token=abc");
    EXPECT_EQ(rig.server.requestsTo("/video.m3u8").size(), 1u);
}

TEST_F(VideoChainTest, EveryStepFailingEndsWithTheFallbackAndTheFinalText) {
    scriptTool(rig.ytDlp(), {"fail_on=http"});
    scriptTool(rig.ffmpeg(), {"fail_on=http"});
    auto vd = rig.make();
    const std::string seg = rig.url("/v/file3-7.m4s?token=abc");
    auto task = runDownload(*vd, rig.url("/watch"), {seg, rig.url("/v/poster.mp4")}, "Clip", "sid=1");
    EXPECT_EQ(rig.steps(), (Lines{"tokenHls ok=false", "ffmpeg-mp4 ok=false", "ytdlp-mp4 ok=false",
                                  "ytdlp-fallback ok=false", "ALL FAILED"}));
    EXPECT_EQ(task->statusText, "Trang này chưa tải được");
    // The fallback runs yt-dlp on the page with the header and without a cookie file.
    const auto calls = toolCalls(rig.ytDlp());
    ASSERT_EQ(calls.size(), 2u);
    const auto& last = calls.back();
    EXPECT_EQ(last.back(), rig.url("/watch"));
    EXPECT_EQ(last[last.size() - 2], "--");
    EXPECT_TRUE(std::find(last.begin(), last.end(), "Cookie: sid=1") != last.end());
}

TEST_F(VideoChainTest, YtDlpProgressAndResultFiles) {
    scriptTool(rig.ytDlp(), {"progress=12.5,45.3,1.2.3,100", "noise=1000000"});
    auto vd = rig.make();
    std::vector<double> seen;
    vd->changed().connect([&] { seen.push_back(vd->tasks().front()->progress); });
    auto task = runDownload(*vd, rig.url("/watch"), {}, "Clip");
    EXPECT_EQ(task->status, VdStatus::done);
    EXPECT_EQ(task->outPath, std::optional<std::string>(rig.out("Clip.mp4")));
    for (double p : {0.125, 0.453, 0.0, 1.0})
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [p](double s) { return std::abs(s - p) < 1e-9; })) << p;

    // No matching MP4, but the merger named an existing .webm: that is the file.
    scriptTool(rig.ytDlp(), {"ext=webm", "merge=1"});
    auto webm = runDownload(*vd, rig.url("/watch"), {}, "Other");
    EXPECT_EQ(webm->outPath, std::optional<std::string>(rig.out("Other.webm")));
    // Exit 0 with no file at all is a failure.
    scriptTool(rig.ytDlp(), {"bytes=0"});
    auto none = runDownload(*vd, rig.url("/watch"), {}, "Nothing");
    EXPECT_EQ(none->status, VdStatus::error);
}

TEST_F(VideoChainTest, FfmpegSucceedsBySizeAlone) {
    auto vd = rig.make();
    auto task = std::make_shared<qx::VideoTask>();
    const std::string out = rig.out("x.mp4");
    QDir().mkpath(QString::fromStdString(rig.folders.downloads));
    struct Case {
        Lines script;
        bool ok;
    } cases[] = {{Lines{"bytes=10000"}, false}, {Lines{"bytes=10001", "exit=1"}, true}, {Lines{"bytes=0"}, false}};
    for (const auto& c : cases) {
        scriptTool(rig.ffmpeg(), c.script);
        auto ok = qx::test::waitTask(vd->_ffmpegExec(task, rig.ffmpeg(), {out}, out));
        ASSERT_TRUE(ok.has_value());
        EXPECT_EQ(*ok, c.ok) << c.script[0];
    }
    EXPECT_TRUE(rig.saw("vd ffmpeg exit=1 out=9KB err=video:1kB audio:1kB"));
}

TEST_F(VideoChainTest, CancelDuringFfmpegStaysCancelled) {
    scriptTool(rig.ffmpeg(), {"bytes=50000", "hang=1"});
    auto vd = rig.make();
    bool ended = false;
    struct Drive {
        static qx::Task<void> run(VideoDownloader* vd, bool* ended) {
            std::vector<std::string> media = {"http://media.site.test/big.mp4"};
            auto t = vd->download("", "", "http://www.site.test/watch", "http://www.site.test/watch", "Big", "",
                                  std::move(media), qx::PageFetch(), qx::PageFetch());
            co_await t;
            *ended = true;
        }
    };
    qx::spawn(Drive::run(vd.get(), &ended));
    ASSERT_TRUE(spinUntil([&] { return fileSize(rig.out("Big.mp4")) == 50000; }));
    auto task = vd->tasks().front();
    ASSERT_TRUE(task->process);
    vd->cancel(task);
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_EQ(task->status, VdStatus::error);
    EXPECT_EQ(task->statusText, "Đã huỷ");
    EXPECT_FALSE(task->outPath);
    EXPECT_EQ(fileSize(rig.out("Big.mp4")), 50000);  // the partial file stays, not reported done
    const auto ffCalls = toolCalls(rig.ffmpeg());
    std::string seen;
    for (const auto& c : ffCalls) seen += (c.empty() ? std::string("<none>") : c.back()) + " | ";
    EXPECT_EQ(ffCalls.size(), 1u) << seen;  // no further step ran
    EXPECT_TRUE(toolCalls(rig.ytDlp()).empty());
    EXPECT_EQ(qx::test::waitTask(vd->open(task)).value(), std::optional<std::string>("chưa xong"));
}

TEST_F(VideoChainTest, WatchdogStopsAStalledFfmpegAndItsOutputIsNotDone) {
    scriptTool(rig.ffmpeg(), {"bytes=4194304", "hang=1"});
    qx::sim::VirtualClock clock;
    auto vd = rig.make(&clock);
    auto task = std::make_shared<qx::VideoTask>();
    const std::string out = rig.out("stuck.mp4");
    QDir().mkpath(QString::fromStdString(rig.folders.downloads));
    auto result = std::make_shared<qx::test::Outcome<bool>>();
    qx::spawn(qx::test::driveOutcome(vd->_ffmpegExec(task, rig.ffmpeg(), {out}, out), result));
    ASSERT_TRUE(spinUntil([&] { return fileSize(out) == 4194304; }));
    clock.advance(10'000);  // grew from nothing: recorded
    clock.advance(10'000);
    clock.advance(10'000);
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(result->finished);
    clock.advance(10'000);  // the third tick without growth kills it
    ASSERT_TRUE(spinUntil([&] { return result->finished; }));
    EXPECT_FALSE(*result->value);
    EXPECT_NE(task->status, VdStatus::done);
    EXPECT_EQ(fileSize(out), -1);
    EXPECT_TRUE(rig.saw("ffmpeg stalled"));
}

class VideoToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.installTools(false));
        // The published yt-dlp, as the server has it.
        servedYtDlp = rig.tmp.filePath("served/yt-dlp.exe").toStdString();
        ASSERT_TRUE(qx::sim::installPadded(qx::sim::fakeMediaToolPath(), servedYtDlp, 1'300'000));
        scriptTool(servedYtDlp, {"fail_on=http"});
        rig.pins.ytDlpUrl = rig.url("/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe");
        rig.pins.ytDlpSha256 = qx::sha256OfFile(servedYtDlp);
        rig.server.serveFile("", "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe", servedYtDlp);
        QFile::remove(QString::fromStdString(rig.ytDlp()));
    }
    int ytDlpGets() const { return static_cast<int>(rig.server.requestsTo("/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe").size()); }
    qx::test::VideoRig rig;
    std::string servedYtDlp;
};

TEST_F(VideoToolsTest, FetchedOnceVerifiedAndKept) {
    auto vd = rig.make();
    runDownload(*vd, "http://www.site.test/watch", {});
    EXPECT_TRUE(rig.saw("vd tools ytdlp=true ffmpeg=true"));
    EXPECT_EQ(qx::sha256OfFile(rig.ytDlp()), rig.pins.ytDlpSha256);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(rig.ytDlp())).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.ytDlp() + ".part")));
    runDownload(*vd, "http://www.site.test/watch", {});
    EXPECT_EQ(ytDlpGets(), 1);
    EXPECT_EQ(rig.server.requestsTo("/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe")[0].header("cookie"), "");
}

TEST_F(VideoToolsTest, TwoTasksMissingTheToolShareOneFetch) {
    auto vd = rig.make();
    bool a = false;
    bool b = false;
    struct Drive {
        static qx::Task<void> run(VideoDownloader* vd, bool* ended) {
            auto t = vd->download("", "", "http://www.site.test/watch", "", "T", "", std::vector<std::string>(),
                                  qx::PageFetch(), qx::PageFetch());
            co_await t;
            *ended = true;
        }
    };
    qx::spawn(Drive::run(vd.get(), &a));
    qx::spawn(Drive::run(vd.get(), &b));
    ASSERT_TRUE(spinUntil([&] { return a && b; }, 20000));
    EXPECT_EQ(ytDlpGets(), 1);
    for (const auto& t : vd->tasks()) EXPECT_NE(t->statusText, "Không tải được công cụ");
}

TEST_F(VideoToolsTest, ABadChecksumDeletesTheToolAndTheTaskFails) {
    rig.pins.ytDlpSha256 = std::string(64, 'a');
    auto vd = rig.make();
    auto task = runDownload(*vd, "http://www.site.test/watch", {});
    EXPECT_EQ(task->status, VdStatus::error);
    EXPECT_EQ(task->statusText, "Không tải được công cụ");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.ytDlp())));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.ytDlp() + ".part")));
    EXPECT_EQ(ytDlpGets(), 1);

    // No pin at all: nothing is fetched.
    rig.pins.ytDlpSha256.clear();
    auto unpinned = rig.make();
    runDownload(*unpinned, "http://www.site.test/watch", {});
    EXPECT_EQ(ytDlpGets(), 1);
}

TEST_F(VideoToolsTest, ASmallOrAlteredToolIsFetchedAgain) {
    // 900,000 bytes: a cut download.
    {
        QFile f(QString::fromStdString(rig.ytDlp()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(900'000, 'x'));
    }
    auto vd = rig.make();
    runDownload(*vd, "http://www.site.test/watch", {});
    EXPECT_EQ(ytDlpGets(), 1);
    EXPECT_EQ(qx::sha256OfFile(rig.ytDlp()), rig.pins.ytDlpSha256);

    // Changed after it was checked: deleted before its next use, then fetched again.
    {
        QFile f(QString::fromStdString(rig.ytDlp()));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("tampered");
    }
    auto task = runDownload(*vd, "http://www.site.test/watch", {});
    EXPECT_TRUE(rig.saw("tool yt-dlp checksum mismatch: deleted"));
    EXPECT_EQ(ytDlpGets(), 2);
    EXPECT_EQ(qx::sha256OfFile(rig.ytDlp()), rig.pins.ytDlpSha256);
}

TEST_F(VideoToolsTest, FfmpegComesFromItsVerifiedArchive) {
    // An archive as the build project publishes it: ffmpeg.exe a few folders down.
    const QString stage = rig.tmp.filePath("stage");
    ASSERT_TRUE(qx::sim::installPadded(qx::sim::fakeMediaToolPath(),
                                       (stage + "/ffmpeg-master-latest-win64-gpl/bin/ffmpeg.exe").toStdString()));
    const std::string zip = rig.tmp.filePath("ffmpeg-master-latest-win64-gpl.zip").toStdString();
    QProcess tar;
    tar.start("/usr/bin/bsdtar", {"-a", "-cf", QString::fromStdString(zip), "-C", stage, "."});
    ASSERT_TRUE(tar.waitForFinished(20000));
    ASSERT_EQ(tar.exitCode(), 0);
    rig.server.serveFile("", "/ffmpeg.zip", zip);
    rig.pins.ffmpegUrl = rig.url("/ffmpeg.zip");
    rig.pins.ffmpegZipSha256 = qx::sha256OfFile(zip);
    rig.pins.ffmpegSha256 =
        qx::sha256OfFile((stage + "/ffmpeg-master-latest-win64-gpl/bin/ffmpeg.exe").toStdString());
    QFile::remove(QString::fromStdString(rig.ffmpeg()));
    auto vd = rig.make();
    runDownload(*vd, "http://www.site.test/watch", {});
    EXPECT_TRUE(rig.saw("vd tools ytdlp=true ffmpeg=true"));
    EXPECT_EQ(qx::sha256OfFile(rig.ffmpeg()), rig.pins.ffmpegSha256);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.toolsDir(), "ff.zip"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.toolsDir(), "ffx"))));

    // An archive that does not match its pin is deleted unopened.
    QFile::remove(QString::fromStdString(rig.ffmpeg()));
    rig.pins.ffmpegZipSha256 = std::string(64, 'b');
    auto bad = rig.make();
    auto task = runDownload(*bad, "http://www.site.test/watch", {});
    EXPECT_EQ(task->statusText, "Không tải được công cụ");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.toolsDir(), "ff.zip"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.toolsDir(), "ffx"))));
}

TEST_F(VideoChainTest, PageStreamsForUnknownTasksOnlyLeaveTheirLine) {
    auto vd = rig.make();
    vd->wvChunk(3, QByteArray("abc"));
    vd->wvEnd(3, true, "n");
    EXPECT_TRUE(rig.saw("vd wvEnd id=3 ok=true sz=0KB note=n"));
    EXPECT_TRUE(vd->tasks().empty());
}

TEST(VideoDownloaderStart, StaleCookieFilesAreSwept) {
    QTemporaryDir tmp;
    for (const char* n : {"qxcookies_0.txt", "qxcookies_12.txt", "other.txt"})
        ASSERT_TRUE(qx::test::writeFile(tmp.filePath(n).toStdString(), "x"));
    VideoDownloader::sweepStaleCookieFiles(tmp.path().toStdString());
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"other.txt"});
}

}  // namespace
