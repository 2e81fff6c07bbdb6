// The video downloader with real processes: the fake yt-dlp and ffmpeg (padded
// past the size a tool must have) decide each step, so the strategy chain's
// order, the tool drivers' reading and success rules, cancel and the growth
// watchdog can be watched (the tools' fetching: video_tools_test).
#include "VideoTestRig.h"

#include "app/core/download/DownloadManager.h"
#include "sim/clock/VirtualClock.h"

#include <QDateTime>
#include <QFile>

#include <cmath>
#include <set>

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

// Starts a download of page with title; *ended is set when it has ended.
qx::Task<void> downloadInBackground(VideoDownloader* vd, std::string page, std::string title,
                                    std::vector<std::string> media, bool* ended) {
    auto t = vd->download("", "", page, page, title, "", std::move(media), qx::PageFetch(), qx::PageFetch());
    co_await t;
    *ended = true;
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> out;
    for (const QString& f : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden))
        out.insert(f.toStdString());
    return out;
}

VideoDownloader::TaskPtr taskTitled(VideoDownloader& vd, const std::string& title) {
    for (const auto& t : vd.tasks())
        if (t->title == title) return t;
    return nullptr;
}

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

TEST_F(VideoChainTest, ATabWithoutAPageAddressEndsAtOnceAndFetchesNoTool) {
    // No tool in place: a fetch would first make the tools' folder.
    qx::test::VideoRig bare;
    auto vd = bare.make();
    auto task = runDownload(*vd, "", {rig.url("/v.mp4")});
    EXPECT_EQ(task->status, VdStatus::error);
    EXPECT_EQ(task->statusText, "Trang này chưa tải được");
    EXPECT_EQ(bare.steps(), Lines{});
    EXPECT_FALSE(bare.saw("vd tools "));
    EXPECT_FALSE(QDir(QString::fromStdString(bare.toolsDir())).exists());
    EXPECT_TRUE(bare.saw("vd download without a page address"));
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

// yt-dlp's output names the result only when it names a file of ours: inside the
// output folder and named as we asked. Each line points at a file that exists.
TEST_F(VideoChainTest, AToolsOutputNeverChoosesAnotherFile) {
    const std::string outside = rig.tmp.filePath("secret.txt").toStdString();
    ASSERT_TRUE(qx::test::writeFile(outside, "not a video"));
    QDir().mkpath(QString::fromStdString(rig.folders.downloads));
    ASSERT_TRUE(qx::test::writeFile(rig.out("Holiday.exe"), "the person's own file"));
    const std::string lines[] = {
        "[download] Destination: " + outside,
        "[download] Destination: " + rig.folders.downloads + "/../secret.txt",
        "[Merger] Merging formats into \"" + outside + "\"",
        "[download] Destination: " + rig.out("Holiday.exe"),
        "[download] Destination: " + rig.folders.downloads,
    };
    for (const auto& line : lines) {
        scriptTool(rig.ytDlp(), {"bytes=0", "say=" + line});
        auto vd = rig.make();
        auto task = runDownload(*vd, rig.url("/watch"), {}, "Clip");
        EXPECT_EQ(task->status, VdStatus::error) << line;
        EXPECT_FALSE(task->outPath) << line;
        EXPECT_TRUE(rig.saw("ytdlp destination outside the output name: ignored")) << line;
        rig.diag.clear();
    }
    EXPECT_EQ(qx::test::readFile(outside), "not a video");
}

// A finished file whose type runs when opened (the tool chose its extension) is
// opened only after the person says yes, as a download is.
TEST_F(VideoChainTest, OpeningAFinishedProgramAsksFirst) {
    scriptTool(rig.ytDlp(), {"ext=exe"});
    std::vector<std::string> asked;
    bool answer = false;
    rig.confirmOpen = [&](std::string name) -> qx::Task<bool> {
        asked.push_back(name);
        const bool a = answer;
        co_return a;
    };
    auto vd = rig.make();
    auto task = runDownload(*vd, rig.url("/watch"), {}, "Clip");
    ASSERT_EQ(task->outPath, std::optional<std::string>(rig.out("Clip.exe")));
    EXPECT_EQ(qx::test::waitTask(vd->open(task)).value(), std::optional<std::string>(VideoDownloader::kOpenDeclined));
    EXPECT_TRUE(rig.opener.opened.empty());
    answer = true;
    EXPECT_EQ(qx::test::waitTask(vd->open(task)).value(), std::nullopt);
    EXPECT_EQ(rig.opener.opened, (Lines{rig.out("Clip.exe")}));
    EXPECT_EQ(asked, (Lines{"Clip.exe", "Clip.exe"}));
    // Without anyone to ask, it is not opened at all.
    rig.confirmOpen = nullptr;
    auto silent = rig.make();
    auto other = runDownload(*silent, rig.url("/watch"), {}, "Tool");
    EXPECT_EQ(qx::test::waitTask(silent->open(other)).value(), std::optional<std::string>(VideoDownloader::kOpenDeclined));
}

// A video whose title is the name of a file the person has gets a free name,
// as a download does; every finished file records where it came from.
TEST_F(VideoChainTest, AFileOfTheSameNameIsKeptAndTheVideoIsMarked) {
    QDir().mkpath(QString::fromStdString(rig.folders.downloads));
    ASSERT_TRUE(qx::test::writeFile(rig.out("Clip.mp4"), "mine"));
    ASSERT_TRUE(qx::test::writeFile(rig.out("Clip (1).webm"), "mine too"));
    ASSERT_TRUE(qx::test::writeFile(rig.out("Clip (2) old.MP4"), "the result scan would take it"));
    auto vd = rig.make();
    auto task = runDownload(*vd, "http://user:pw@www.site.test/watch", {"http://media.site.test/v/main.mp4"}, "Clip");
    EXPECT_EQ(rig.steps(), (Lines{"direct-ffmpeg ok"}));
    ASSERT_EQ(task->outPath, std::optional<std::string>(rig.out("Clip (3).mp4")));
    EXPECT_EQ(qx::test::readFile(rig.out("Clip.mp4")), "mine");
    EXPECT_EQ(qx::test::readFile(rig.out("Clip (1).webm")), "mine too");
    ASSERT_EQ(rig.mark.calls.size(), 1u);
    EXPECT_EQ(rig.mark.calls[0], (qx::test::RecordingMark::Call{rig.out("Clip (3).mp4"), "http://www.site.test/watch",
                                                                "http://media.site.test/v/main.mp4"}));

    // Two tasks of one title at the same time never share a name.
    scriptTool(rig.ffmpeg(), {"grow_ms=30"});
    int ended = 0;
    struct Drive {
        static qx::Task<void> run(VideoDownloader* vd, int* ended) {
            std::vector<std::string> media = {"http://media.site.test/v/main.mp4"};
            auto t = vd->download("", "", "http://www.site.test/watch", "", "Twin", "", std::move(media),
                                  qx::PageFetch(), qx::PageFetch());
            co_await t;
            ++*ended;
        }
    };
    qx::spawn(Drive::run(vd.get(), &ended));
    qx::spawn(Drive::run(vd.get(), &ended));
    ASSERT_TRUE(spinUntil([&] { return ended == 2; }, 20000));
    std::set<std::string> outs;
    for (const auto& t : vd->tasks())
        if (t->title == "Twin" && t->outPath) outs.insert(*t->outPath);
    EXPECT_EQ(outs, (std::set<std::string>{rig.out("Twin.mp4"), rig.out("Twin (1).mp4")}));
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
    EXPECT_EQ(fileSize(rig.out("Big.mp4")), -1);  // not reported done, and the partial file goes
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

// "Trailer" is under way when "Trailer 2" starts, whose tool writes its
// streams before the first one's has finished: each task's result is its own
// name's file, and the end of either removes nothing of the other's.
TEST_F(VideoChainTest, NamesThatShareABeginningKeepTheirOwnFiles) {
    scriptTool(rig.ytDlp(), {"ext@Trailer=webm", "wait_ms@Trailer=3000", "ext@Trailer 2=mp4", "wait_ms@Trailer 2=5000",
                             "pieces@Trailer 2=f137.mp4,f140.m4a.part"});
    auto vd = rig.make();
    bool shorter = false;
    bool longer = false;
    qx::spawn(downloadInBackground(vd.get(), rig.url("/watch"), "Trailer", {}, &shorter));
    ASSERT_TRUE(spinUntil([&] { return toolCalls(rig.ytDlp()).size() == 1; }));
    qx::spawn(downloadInBackground(vd.get(), rig.url("/watch"), "Trailer 2", {}, &longer));
    ASSERT_TRUE(spinUntil([&] { return fileSize(rig.out("Trailer 2.f137.mp4")) > 0; }));
    ASSERT_FALSE(shorter) << "the first task ended before the second one's streams were there";
    ASSERT_TRUE(spinUntil([&] { return longer && shorter; }, 20000));
    const auto a = taskTitled(*vd, "Trailer");
    const auto b = taskTitled(*vd, "Trailer 2");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->status, VdStatus::done) << a->statusText;
    EXPECT_EQ(b->status, VdStatus::done) << b->statusText;
    EXPECT_EQ(a->outPath, std::optional<std::string>(rig.out("Trailer.webm")));
    EXPECT_EQ(b->outPath, std::optional<std::string>(rig.out("Trailer 2.mp4")));
    EXPECT_EQ(filesIn(rig.folders.downloads), (std::set<std::string>{"Trailer 2.mp4", "Trailer.webm"}));
}

// A failed step's file is gone before the next step runs: ffmpeg's copy of
// 5000 bytes fails, and yt-dlp, which then writes nothing and exits 0 (as it
// does for a file of its name "already downloaded"), has no file to be done with.
TEST_F(VideoChainTest, AFailedStepLeavesNoFileForTheNext) {
    scriptTool(rig.ffmpeg(), {"bytes=5000"});
    scriptTool(rig.ytDlp(), {"bytes=0"});
    auto vd = rig.make();
    auto task = runDownload(*vd, "http://www.site.test/watch", {"http://media.site.test/v/main.mp4"}, "Clip");
    EXPECT_TRUE(rig.saw("vd direct-mp4 fail"));
    EXPECT_EQ(rig.steps().back(), "ALL FAILED");
    EXPECT_EQ(task->status, VdStatus::error);
    EXPECT_FALSE(task->outPath);
    EXPECT_EQ(filesIn(rig.folders.downloads), std::set<std::string>{});
}

// The folder as the download manager lists it: a running task's pieces and the
// output its tool is still writing are not downloads; after the task only its
// result is.
TEST_F(VideoChainTest, TheFolderListingLeavesOutWhatATaskIsWriting) {
    QDir().mkpath(QString::fromStdString(rig.folders.downloads));
    ASSERT_TRUE(qx::test::writeFile(rig.out("notes.txt"), "mine"));
    scriptTool(rig.ytDlp(), {"pieces=f137.mp4.part,mp4.ytdl,f140.m4a", "wait_ms=1500"});
    auto vd = rig.make();
    qx::DownloadManager::Deps d;
    d.folders = rig.folders;
    qx::DownloadManager files(d);
    files.setClaims(vd.get());
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& i : files.items()) out.insert(i->name);
        return out;
    };
    bool ended = false;
    qx::spawn(downloadInBackground(vd.get(), rig.url("/watch"), "Clip", {}, &ended));
    ASSERT_TRUE(spinUntil([&] { return fileSize(rig.out("Clip.f140.m4a")) > 0; }));
    // What a later run needs to clean up after this one, were it to end now:
    // the name, and until when the task may write.
    EXPECT_EQ(qx::test::readFile(qx::joinPath(rig.folders.appSupport, "vtask_0/name")), "Clip");
    const qint64 until =
        QString::fromStdString(qx::test::readFile(qx::joinPath(rig.folders.appSupport, "vtask_0/until"))).toLongLong();
    EXPECT_GE(until, QDateTime::currentMSecsSinceEpoch() + VideoDownloader::kLeaseMs - 10'000);
    ASSERT_TRUE(qx::test::waitVoid(files.loadFromDisk()));
    EXPECT_EQ(names(), std::set<std::string>{"notes.txt"});
    // A file download of the task's result name goes elsewhere.
    EXPECT_NE(files.start("http://127.0.0.1:1/x", std::string("Clip.mp4"))->name, "Clip.mp4");
    ASSERT_TRUE(spinUntil([&] { return ended; }, 20000));
    ASSERT_TRUE(qx::test::waitVoid(files.loadFromDisk()));
    EXPECT_TRUE(names().count("Clip.mp4"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.folders.appSupport, "vtask_0"))));
}

void setModified(const std::string& path, qint64 ms) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms), QFileDevice::FileModificationTime));
}

// An earlier run ended during three tasks: "Old" had written pieces, "Kept" had
// its result, "Report" had started, and the next day, before this run, the
// person saved a "Report.pdf" and an "Old.txt" of their own. The start's sweep
// sets every work folder aside at once (this run's first task is vtask_0
// again), and removes each task's files that it wrote: none newer than its lease.
TEST_F(VideoChainTest, TheStartSweepRemovesOnlyWhatTheEarlierRunWrote) {
    const std::string support = rig.folders.appSupport;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 ended = now - 24LL * 3600 * 1000;  // yesterday
    QDir().mkpath(QString::fromStdString(rig.folders.downloads));
    QDir().mkpath(QString::fromStdString(qx::joinPath(support, "vtask_0/tmp/_MEI12")));
    QDir().mkpath(QString::fromStdString(qx::joinPath(support, "vtask_7")));
    QDir().mkpath(QString::fromStdString(qx::joinPath(support, "vtask_9")));
    QDir().mkpath(QString::fromStdString(qx::joinPath(support, "vpl_0")));
    QDir().mkpath(QString::fromStdString(qx::joinPath(support, "vgone_1700000000000_4")));
    ASSERT_TRUE(qx::test::writeFile(qx::joinPath(support, "vgone_1700000000000_4/1.seg"), "x"));
    ASSERT_TRUE(qx::test::writeFile(qx::joinPath(support, "vpl_0/1.seg"), "x"));
    const std::pair<const char*, const char*> records[] = {{"vtask_0", "Old"}, {"vtask_7", "Kept"}, {"vtask_9", "Report"}};
    for (const auto& [folder, name] : records) {
        const std::string dir = qx::joinPath(support, folder);
        ASSERT_TRUE(qx::test::writeFile(qx::joinPath(dir, "name"), name));
        ASSERT_TRUE(qx::test::writeFile(qx::joinPath(dir, "until"), std::to_string(ended)));
        setModified(qx::joinPath(dir, "until"), ended - VideoDownloader::kLeaseMs);
    }
    ASSERT_TRUE(qx::test::writeFile(qx::joinPath(support, "vtask_7/kept"), "Kept.mkv"));
    struct Left {
        const char* file;
        qint64 modified;
        bool stays;
    };
    const Left left[] = {
        {"Old.mp4", ended - 5000, false},           {"Old.f137.mp4.part", ended - 1000, false},
        {"Old.temp.mp4", ended, false},             {"Old (1).mp4", ended - 5000, true},
        {"Older.mp4", ended - 5000, true},          {"Old.txt", now, true},
        {"Kept.mkv", ended - 9000, true},           {"Kept.f1.mp4", ended - 9000, false},
        {"Report.f1.mp4.part", ended - 100, false}, {"Report.pdf", now, true},
    };
    for (const Left& l : left) {
        ASSERT_TRUE(qx::test::writeFile(rig.out(l.file), "x"));
        setModified(rig.out(l.file), l.modified);
    }

    std::vector<std::string> lines;
    qx::Task<void> sweep =
        VideoDownloader::sweepEarlierRun(rig.folders, [&](const std::string& l) { lines.push_back(l); });
    // Before the loop turns: no work folder holds its name any more.
    EXPECT_EQ(QDir(QString::fromStdString(support)).entryList({"vtask_*", "vpl_*", "vseg_*"}, QDir::Dirs), QStringList{});
    ASSERT_TRUE(qx::test::waitVoid(std::move(sweep)));

    std::set<std::string> stays;
    for (const Left& l : left)
        if (l.stays) stays.insert(l.file);
    EXPECT_EQ(filesIn(rig.folders.downloads), stays);
    EXPECT_TRUE(spinUntil([&] { return QDir(QString::fromStdString(support)).entryList({"v*_*"}, QDir::Dirs).isEmpty(); }));
    EXPECT_EQ(lines.size(), 3u);

    // This run's downloads page, given that sweep, lists what stays.
    qx::VideoDownloader::Deps vdeps;
    vdeps.folders = rig.folders;
    vdeps.earlierRunSwept = qx::SharedResult<void>(VideoDownloader::sweepEarlierRun(rig.folders, [](const std::string&) {}));
    VideoDownloader later(vdeps);
    qx::DownloadManager::Deps d;
    d.folders = rig.folders;
    qx::DownloadManager next(d);
    next.setClaims(&later);
    ASSERT_TRUE(qx::test::waitVoid(next.loadFromDisk()));
    std::set<std::string> listed;
    for (const auto& i : next.items()) listed.insert(i->name);
    EXPECT_EQ(listed, stays);
}

// A work folder without a lease (its task had only written its name) gives the
// sweep no file newer than that name: a piece the tool dated older (as yt-dlp
// dates a file by its server) goes, the person's newer file stays.
TEST_F(VideoChainTest, AWorkFolderWithoutALeaseClaimsNothingNewerThanItsName) {
    const std::string dir = qx::joinPath(rig.folders.appSupport, "vtask_2");
    QDir().mkpath(QString::fromStdString(dir));
    QDir().mkpath(QString::fromStdString(rig.folders.downloads));
    ASSERT_TRUE(qx::test::writeFile(qx::joinPath(dir, "name"), "Clip"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    setModified(qx::joinPath(dir, "name"), now - 60'000);
    ASSERT_TRUE(qx::test::writeFile(rig.out("Clip.f1.mp4.part"), "x"));
    setModified(rig.out("Clip.f1.mp4.part"), now - 120'000);
    ASSERT_TRUE(qx::test::writeFile(rig.out("Clip.docx"), "mine"));
    ASSERT_TRUE(qx::test::waitVoid(VideoDownloader::sweepEarlierRun(rig.folders, [](const std::string&) {})));
    EXPECT_EQ(filesIn(rig.folders.downloads), std::set<std::string>{"Clip.docx"});
}

// A page download that has settled on "X.pdf" and waits for its server's
// headers holds that name: a video task "X" started meanwhile takes another, so
// its failed steps and its end remove nothing of the file, which arrives whole.
TEST_F(VideoChainTest, AFileDownloadsSettledNameIsNotAVideosToTake) {
    constexpr std::int64_t kSize = 300'000;
    rig.server.route("/X.pdf", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::generated(kSize);
        r.delayMs = 300;
        r.bytesPerSecond = 150'000;
        return r;
    });
    // yt-dlp fails after a while, writing nothing: the file is on its way by then.
    scriptTool(rig.ytDlp(), {"bytes=0", "wait_ms=900", "exit=1"});
    scriptTool(rig.ffmpeg(), {"fail_on=http"});
    auto vd = rig.make();
    qx::DownloadManager::Deps d;
    d.folders = rig.folders;
    qx::DownloadManager files(d);
    files.setClaims(vd.get());
    vd->setClaims(&files);
    auto item = files.start(rig.url("/X.pdf"), std::string("X.pdf"));
    EXPECT_EQ(item->name, "X.pdf");
    auto task = runDownload(*vd, rig.url("/watch"), {}, "X");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status, VdStatus::error);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.out("X.pdf")))) << "the video task's end removed the file";
    const auto calls = toolCalls(rig.ytDlp());
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), rig.out("X (1).%(ext)s")), calls[0].end());
    ASSERT_TRUE(spinUntil([&] { return item->status != qx::DlStatus::downloading; }, 20000));
    EXPECT_EQ(item->status, qx::DlStatus::done);
    EXPECT_EQ(item->received, kSize);
    EXPECT_EQ(fileSize(rig.out("X.pdf")), kSize);
}

// The tools' temporary folder is inside the task's work folder: what a tool
// unpacks there and leaves when it is killed goes with the task.
TEST_F(VideoChainTest, ToolsUnpackIntoTheTasksOwnFolder) {
    scriptTool(rig.ytDlp(), {"unpack=1", "hang=1"});
    auto vd = rig.make();
    bool ended = false;
    qx::spawn(downloadInBackground(vd.get(), rig.url("/watch"), "Clip", {}, &ended));
    const std::string temp = qx::joinPath(rig.folders.appSupport, "vtask_0/tmp");
    ASSERT_TRUE(spinUntil([&] { return QDir(QString::fromStdString(temp)).entryList({"_MEI*"}, QDir::Dirs).size() == 1; }));
    const std::string env = qx::test::readFile(rig.ytDlp() + ".env");
    EXPECT_EQ(env, temp + "\x1f" + temp + "\x1f" + temp + "\n");
    vd->cancel(vd->tasks().front());
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.folders.appSupport, "vtask_0"))));
    EXPECT_EQ(filesIn(rig.folders.downloads), std::set<std::string>{});
}

// A new name beside a running task's is found at once and is its own: a video
// or a file download whose name is the running task's name, a dot and more gets
// a name whose files no task can take, and the running task's end (a cancel
// here) removes none of the newcomer's files, nor the newcomer any of its.
TEST(VideoNamesBesideARunningTask, AreFoundAtOnceAndKeptApart) {
    struct Case {
        const char* running;  // the title of the video task under way
        const char* piece;    // what its tool has written beside its output
        const char* next;     // the next video's title, or a file download's suggested name
        bool file;
        const char* expected;  // the file the newcomer ends in
    };
    const Case cases[] = {
        {"Lesson 2", "f137.mp4.part", "Lesson 2.1 Loops", false, "Lesson 2.1 Loops.mp4"},
        {"video", "mp4.part-Frag3", "video.mp4", false, "video.mp4 (1).mp4"},
        {"Report", "f1.mp4.part", "Report.Final.docx", true, "Report.Final (1).docx"},
        {"video", "f137.mp4", "video.f137.mp4", true, "video.f137 (1).mp4"},
        {"video", "f137.mp4", "Video.Full HD.zip", true, "Video.Full HD.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " then " + c.next);
        qx::test::VideoRig r;
        ASSERT_TRUE(r.installTools(false));
        r.server.route("/file", [](const FixtureRequest&) { return FixtureReply::bytes("the file's bytes"); });
        // The first task's yt-dlp writes its piece and no result, and runs until cancelled.
        const std::string first = "/" + std::string(c.running) + ".%(ext)s";
        scriptTool(r.ytDlp(), {std::string("pieces@") + first + "=" + c.piece, "bytes@" + first + "=0", "hang@" + first + "=1"});
        auto vd = r.make();
        qx::DownloadManager::Deps d;
        d.folders = r.folders;
        qx::DownloadManager files(d);
        files.setClaims(vd.get());
        bool firstEnded = false;
        qx::spawn(downloadInBackground(vd.get(), r.url("/watch"), c.running, {}, &firstEnded));
        const std::string firstPiece = r.out(std::string(c.running) + "." + c.piece);
        ASSERT_TRUE(spinUntil([&] { return fileSize(firstPiece) > 0; }));
        std::string got;
        if (c.file) {
            auto item = files.start(r.url("/file"), std::string(c.next));
            ASSERT_TRUE(spinUntil([&] { return item->status != qx::DlStatus::downloading; }));
            EXPECT_EQ(item->status, qx::DlStatus::done);
            got = item->name;
        } else {
            auto task = runDownload(*vd, r.url("/watch"), {}, c.next);
            ASSERT_TRUE(task);
            EXPECT_EQ(task->status, VdStatus::done) << task->statusText;
            if (task->outPath) got = QFileInfo(QString::fromStdString(*task->outPath)).fileName().toStdString();
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_GT(fileSize(firstPiece), 0) << "the newcomer removed the running task's file";
        vd->cancel(taskTitled(*vd, c.running));
        ASSERT_TRUE(spinUntil([&] { return firstEnded; }, 20000));
        EXPECT_EQ(filesIn(r.folders.downloads), std::set<std::string>{c.expected});
    }
}

}  // namespace
