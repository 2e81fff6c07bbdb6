// The downloader's two tools as their publishers release them, played by the
// loopback TLS server: yt-dlp.exe of the latest release with its SHA2-256SUMS,
// and the ffmpeg build's archive with its checksums.sha256. A tool is taken only
// when the list from its release names it with the sum of what arrived; the sum
// of what went into place is kept, and a tool that no longer matches it is
// deleted before its next use and fetched again.
#include "VideoTestRig.h"

#include "app/core/download/ToolChecksums.h"
#include "app/core/net/TlsConfig.h"
#include "sim/testserver/TestPki.h"
#include "sim/testserver/TlsTestServer.h"

#include <QFile>
#include <QFileDevice>
#include <QProcess>

#include <functional>
#include <optional>

namespace {

using qx::VdStatus;
using qx::sim::HttpRequest;
using qx::sim::HttpResponse;
using qx::VideoDownloader;
using qx::test::runDownload;

// The downloader is given the "latest" path, but the bytes come from the tagged one. Tests that
// count yt-dlp requests therefore look at the tagged path.
const QByteArray kYtDlpLatest = "/yt-dlp/yt-dlp/releases/latest/download/";
const QByteArray kYtDlpTagged = "/yt-dlp/yt-dlp/releases/download/2025.01.15/";
// This path is served directly, with no redirect, so here the path asked for and the path counted
// are the same.
const QByteArray kFfmpegRelease = "/BtbN/FFmpeg-Builds/releases/download/latest/";
const QByteArray kFfmpegZip = "ffmpeg-master-latest-win64-gpl.zip";

// A file that can't be opened reads as empty, which Publishers::file then answers with a 404.
QByteArray readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The line format of sha256sum in text mode: 64 hex digits, two spaces, the file name, a line
// feed.
std::string sumLine(const std::string& sum, const std::string& name) { return sum + "  " + name + "\n"; }

// What the two releases hold; an empty file is not published.
struct Release {
    QByteArray ytDlp;        // yt-dlp.exe
    QByteArray ytDlpSums;    // SHA2-256SUMS
    QByteArray archive;      // the ffmpeg build's zip
    QByteArray archiveSums;  // checksums.sha256
};

// The two publishers on one loopback TLS server.
struct Publishers {
    // The routes set in start() capture this object's address, so it must stay where it is while
    // the server runs.
    qx::sim::TlsTestServer server;
    // Read anew for each request, so a test can swap a body or a list between downloads without
    // restarting the server.
    Release held;

    static HttpResponse file(const QByteArray& body) {
        if (body.isEmpty()) return HttpResponse::text(404, "Not Found");
        HttpResponse r{200, body};
        r.contentType = "application/octet-stream";
        return r;
    }
    // "latest" answers with the release it stands for, as the code-hosting site does.
    static HttpResponse redirect(const QByteArray& to) {
        HttpResponse r{302, {}};
        r.headers.append({"Location", to});
        return r;
    }
    // Returns void because ASSERT_TRUE needs a void function. The order of start() and filling
    // held doesn't matter to the routes, since they look at held only when a request comes.
    void start() {
        for (const char* name : {"yt-dlp.exe", "SHA2-256SUMS"})
            server.route("GET", kYtDlpLatest + name, [name](const HttpRequest&) { return redirect(kYtDlpTagged + name); });
        server.route("GET", kYtDlpTagged + "yt-dlp.exe", [this](const HttpRequest&) { return file(held.ytDlp); });
        server.route("GET", kYtDlpTagged + "SHA2-256SUMS", [this](const HttpRequest&) { return file(held.ytDlpSums); });
        server.route("GET", kFfmpegRelease + kFfmpegZip, [this](const HttpRequest&) { return file(held.archive); });
        server.route("GET", kFfmpegRelease + "checksums.sha256", [this](const HttpRequest&) { return file(held.archiveSums); });
        ASSERT_TRUE(server.start());
    }
    // Asks the server for its host and port at the time of the call, so SetUp builds the addresses
    // after pub.start().
    std::string url(const QByteArray& path) const { return "https://" + server.hostPort().toStdString() + path.toStdString(); }
    // Counts since the last clearRequests(), so a test that counts per case clears the log first.
    int gets(const QByteArray& path) const { return static_cast<int>(server.requestsTo(path).size()); }
};

class VideoToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes the downloader's client accept the test server's certificate. The setting outlives
        // the fixture object, so TearDown puts it back for the tests that follow.
        qx::setTlsConfiguration(qx::sim::TestPki::instance().clientConfig());
        // The released yt-dlp: the fake tool.
        const std::string served = rig.tmp.filePath("served/yt-dlp.exe").toStdString();
        // The size must stay above 900,000 bytes: a later test cuts the installed tool down to
        // that, and a smaller file would grow instead.
        ASSERT_TRUE(qx::sim::installPadded(qx::sim::fakeMediaToolPath(), served, 1'300'000));
        pub.held.ytDlp = readAll(served);
        ytDlpSum = qx::sha256OfFile(served);
        // The right entry stands between two decoys with made-up sums. "yt-dlp" is a prefix of the
        // wanted name, so a lookup that matched on prefixes would take the row of zeros and refuse
        // a good tool.
        pub.held.ytDlpSums = QByteArray::fromStdString(sumLine(std::string(64, '0'), "yt-dlp") + sumLine(ytDlpSum, "yt-dlp.exe") +
                                                  sumLine(std::string(64, '1'), "yt-dlp_macos"));
        // The build's archive: ffmpeg.exe a few folders down.
        const QString stage = rig.tmp.filePath("stage");
        inner = (stage + "/ffmpeg-master-latest-win64-gpl/bin/ffmpeg.exe").toStdString();
        ASSERT_TRUE(qx::sim::installPadded(qx::sim::fakeMediaToolPath(), inner));
        const QString zip = rig.tmp.filePath(QString::fromLatin1(kFfmpegZip));
        QProcess tar;
        // With -a, bsdtar picks the archive format from the output name, so the .zip ending is
        // what makes this a zip. -C with "." stores the paths relative to the stage folder, giving
        // ffmpeg-master-latest-win64-gpl/bin/ffmpeg.exe inside.
        tar.start("/usr/bin/bsdtar", {"-a", "-cf", zip, "-C", stage, "."});
        // The exit code means something only once the process has ended, so the wait is checked
        // first.
        ASSERT_TRUE(tar.waitForFinished(20000));
        ASSERT_EQ(tar.exitCode(), 0);
        pub.held.archive = readAll(zip.toStdString());
        archiveSum = qx::sha256OfFile(zip.toStdString());
        // The decoy differs from the real name by one letter, lgpl for gpl.
        pub.held.archiveSums = QByteArray::fromStdString(sumLine(std::string(64, '2'), "ffmpeg-master-latest-win64-lgpl.zip") +
                                                    sumLine(archiveSum, kFfmpegZip.toStdString()));
        pub.start();
        // Only the tools' addresses are handed over. The downloader has to work out for itself
        // where each checksum list lies.
        rig.sources.ytDlpUrl = pub.url(kYtDlpLatest + "yt-dlp.exe");
        rig.sources.ffmpegUrl = pub.url(kFfmpegRelease + kFfmpegZip);
    }
    void TearDown() override { qx::resetTlsConfiguration(); }

    bool exists(const std::string& path) const { return QFileInfo::exists(QString::fromStdString(path)); }
    std::string tool(const char* name) const { return qx::joinPath(rig.toolsDir(), name); }
    // One task to its end; whether both tools were there for it.
    bool downloadOnce() {
        // Old log lines go first, so that rig.saw() afterwards speaks of this run alone. The
        // downloader is new on each call too: what carries over from one call to the next is what
        // lies in the tools folder. The task itself is ignored, so true means both tools were
        // there, not that the video arrived.
        rig.diag.clear();
        auto vd = rig.make();
        runDownload(*vd, "https://www.site.test/watch", {});
        return rig.saw("vd tools ytdlp=true ffmpeg=true");
    }

    qx::test::VideoRig rig;
    Publishers pub;
    // The first two are sums, of yt-dlp.exe and of the whole zip. The third is a path: the staged
    // ffmpeg.exe, against which the unpacked tool is compared.
    std::string ytDlpSum, archiveSum, inner;
};

TEST(ToolChecksums, TheListsFormat) {
    const std::string a(64, 'a');
    const std::string upper(64, 'A');
    // Besides good rows the list holds a line with no sum, one of 63 digits and one whose 64
    // characters are not hex. The two rows for twice.exe disagree, which voids the name, while the
    // two for same.exe agree and count as one.
    const std::string list = a + "  yt-dlp.exe\r\n" + std::string(64, 'b') + " *yt-dlp_x86.exe\n" + "garbage line\n" +
                             std::string(63, 'c') + "  short.exe\n" + std::string(64, 'g') + "  nothex.exe\n" + upper +
                             "\tUPPER.zip\n" + a + "  twice.exe\n" + std::string(64, 'd') + "  twice.exe\n" + a +
                             "  same.exe\n" + a + "  same.exe";
    struct Case {
        const char* name;
        std::optional<std::string> sum;
    };
    const Case cases[] = {
        {"yt-dlp.exe", a},              // CRLF line
        {"yt-dlp_x86.exe", std::string(64, 'b')},  // binary-mode "*"
        {"UPPER.zip", a},               // upper-case hex, a tab
        {"same.exe", a},                // named twice with one sum; last line without a line feed
        {"yt-dlp", std::nullopt},       // a prefix of a name is not the name
        {"yt-dlp.exe.sig", std::nullopt},
        {"short.exe", std::nullopt},
        {"nothex.exe", std::nullopt},
        {"twice.exe", std::nullopt},    // the list contradicts itself
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::checksumFor(list, c.name), c.sum) << c.name;
    EXPECT_EQ(qx::checksumFor("", "yt-dlp.exe"), std::nullopt);
    // Space around a lone sum is dropped and upper case becomes lower. A 65th digit makes the text
    // invalid; it is not cut back to 64.
    EXPECT_EQ(qx::sha256Text(" " + upper + "\n"), a);
    EXPECT_EQ(qx::sha256Text(a + "0"), std::nullopt);
}

TEST_F(VideoToolsTest, GoodChecksumsFetchVerifyAndKeep) {
    EXPECT_TRUE(downloadOnce());
    // yt-dlp.exe is installed as served, so the listed sum, the file's sum and the kept sum are
    // one value.
    EXPECT_EQ(qx::sha256OfFile(tool("yt-dlp.exe")), ytDlpSum);
    EXPECT_EQ(qx::keptChecksum(tool("yt-dlp.exe")), ytDlpSum);
    // The execute permission does not travel with an HTTP body, so the downloader has to set it on
    // the file it wrote.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(tool("yt-dlp.exe"))).isExecutable());
    // For ffmpeg two different sums are in play: the list vouches for the zip, but what is kept is
    // the sum of the unpacked ffmpeg.exe, since that is the file checked before later runs.
    EXPECT_EQ(qx::sha256OfFile(tool("ffmpeg.exe")), qx::sha256OfFile(inner));
    EXPECT_EQ(qx::keptChecksum(tool("ffmpeg.exe")), qx::sha256OfFile(inner));
    for (const char* left : {"yt-dlp.exe.part", "ffmpeg.exe.part", "ff.zip", "ffx"}) EXPECT_FALSE(exists(tool(left))) << left;
    // The list came from the release the tool came from, before the tool.
    EXPECT_EQ(pub.gets(kYtDlpTagged + "SHA2-256SUMS"), 1);
    EXPECT_EQ(pub.gets(kYtDlpTagged + "yt-dlp.exe"), 1);
    EXPECT_EQ(pub.gets(kFfmpegRelease + "checksums.sha256"), 1);
    EXPECT_EQ(pub.gets(kFfmpegRelease + kFfmpegZip), 1);
    const auto& log = pub.server.requests();
    // Gives the position of the first request for a path, or the log's length if there is none. A
    // missing request would thus look like a late one, which the counts of 1 above rule out.
    const auto at = [&](const QByteArray& path) {
        return std::find_if(log.begin(), log.end(), [&](const HttpRequest& r) { return r.path == path; }) - log.begin();
    };
    EXPECT_LT(at(kYtDlpTagged + "SHA2-256SUMS"), at(kYtDlpTagged + "yt-dlp.exe"));
    EXPECT_LT(at(kFfmpegRelease + "checksums.sha256"), at(kFfmpegRelease + kFfmpegZip));

    // Kept: the next task checks them against the kept sums and fetches nothing.
    pub.server.clearRequests();
    EXPECT_TRUE(downloadOnce());
    EXPECT_TRUE(pub.server.requests().empty());
}

TEST_F(VideoToolsTest, WhatTheReleaseDoesNotVouchForIsRefused) {
    struct Case {
        const char* name;
        std::function<void(Release&)> change;
        const char* line;      // the downloader's reason
        bool toolFetched;      // the tool itself was downloaded (and then dropped)
        bool ytDlp;            // which tool the case is about
    };
    // Three ways to spoil each tool. An appended byte changes the body while the list keeps the
    // old sum, a cleared list is answered with a 404, and a replaced list is well formed but lacks
    // the name.
    const Case cases[] = {
        {"yt-dlp: wrong checksum", [](Release& r) { r.ytDlp.append("x"); },
         "vd yt-dlp fetch rejected", true, true},
        {"yt-dlp: no checksum list", [](Release& r) { r.ytDlpSums.clear(); }, "vd yt-dlp checksum list unavailable status=404",
         false, true},
        {"yt-dlp: the list does not name it",
         [](Release& r) { r.ytDlpSums = QByteArray::fromStdString(sumLine(std::string(64, '1'), "yt-dlp_macos")); },
         "vd yt-dlp checksum list does not name yt-dlp.exe", false, true},
        {"ffmpeg: wrong checksum", [](Release& r) { r.archive.append("x"); }, "vd ffmpeg archive checksum mismatch: deleted",
         true, false},
        {"ffmpeg: no checksum list", [](Release& r) { r.archiveSums.clear(); },
         "vd ffmpeg checksum list unavailable status=404", false, false},
        {"ffmpeg: the list does not name it",
         [](Release& r) { r.archiveSums = QByteArray::fromStdString(sumLine(std::string(64, '2'), "ffmpeg-n7.1-win64-gpl.zip")); },
         "vd ffmpeg checksum list does not name ffmpeg-master-latest-win64-gpl.zip", false, false},
    };
    for (const auto& c : cases) {
        rig.diag.clear();
        pub.server.clearRequests();
        // Without an empty folder, a tool kept by an earlier case would be used and the spoilt
        // release never asked for.
        QDir(QString::fromStdString(rig.toolsDir())).removeRecursively();
        // Each case spoils one part of an otherwise good release, so the whole is copied here and
        // put back at the end of the loop.
        const Release saved = pub.held;
        c.change(pub.held);

        auto vd = rig.make();
        auto task = runDownload(*vd, "https://www.site.test/watch", {});
        ASSERT_TRUE(task) << c.name;
        EXPECT_EQ(task->status, VdStatus::error) << c.name;
        // The user-facing text is the same for all six reasons, so the log line is what tells one
        // refusal from another.
        EXPECT_EQ(task->statusText, "Không tải được công cụ") << c.name;
        EXPECT_TRUE(rig.saw(c.line)) << c.name << "\n" << ::testing::PrintToString(rig.diag);
        const char* name = c.ytDlp ? "yt-dlp.exe" : "ffmpeg.exe";
        EXPECT_FALSE(exists(tool(name))) << c.name;
        EXPECT_FALSE(exists(tool(name) + ".part")) << c.name;
        EXPECT_FALSE(exists(tool(name) + ".sha256")) << c.name;
        if (!c.ytDlp) {
            EXPECT_FALSE(exists(tool("ff.zip"))) << c.name << ": a refused archive is not kept";
            EXPECT_FALSE(exists(tool("ffx"))) << c.name << ": nor unpacked";
        }
        const QByteArray path = c.ytDlp ? kYtDlpTagged + "yt-dlp.exe" : kFfmpegRelease + kFfmpegZip;
        // The list is consulted first: if it is missing or lacks the name, the tool is not
        // requested at all. With a wrong sum the count must be exactly 1, so a refusal is not
        // followed by another try in the same task.
        EXPECT_EQ(pub.gets(path), c.toolFetched ? 1 : 0) << c.name;
        pub.held = saved;
    }
}

TEST_F(VideoToolsTest, AToolThatNoLongerMatchesIsDeletedAndFetchedAgain) {
    ASSERT_TRUE(downloadOnce());
    ASSERT_EQ(qx::keptChecksum(tool("yt-dlp.exe")), ytDlpSum);
    // Taken once, before the loop. It fits the first case, the one that uses it, because the tool
    // on disk is then still this copy; later cases work on a newly fetched one.
    const QDateTime fetchedAt = QFileInfo(QString::fromStdString(tool("yt-dlp.exe"))).lastModified();
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        const char* line;
    };
    const Case cases[] = {
        // Same size, same time: only the bytes tell.
        {"replaced in place",
         [&](const std::string& p) {
             QFile f(QString::fromStdString(p));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // Writing one byte at size - 1 replaces the last byte and leaves the length as it
             // was.
             f.seek(f.size() - 1);
             f.write("!");
             // The byte has to reach the file before the time is set back, or the late write would
             // move the modification time forward again.
             f.flush();
             f.setFileTime(fetchedAt, QFileDevice::FileModificationTime);
         },
         "vd tool yt-dlp checksum mismatch: deleted"},
        {"cut to 900,000 bytes", [](const std::string& p) { QFile::resize(QString::fromStdString(p), 900'000); },
         "vd tool yt-dlp checksum mismatch: deleted"},
        {"no kept checksum (an older install's)", [](const std::string& p) { QFile::remove(QString::fromStdString(p + ".sha256")); },
         "vd tool yt-dlp not verified: deleted"},
    };
    // The cases build on each other: each relies on the one before having ended with a good,
    // freshly fetched tool in place.
    for (const auto& c : cases) {
        pub.server.clearRequests();
        c.change(tool("yt-dlp.exe"));
        // The bad tool costs the user nothing: deleting it, fetching it again and going on all
        // happen within the one task.
        EXPECT_TRUE(downloadOnce()) << c.name;
        EXPECT_TRUE(rig.saw(c.line)) << c.name << "\n" << ::testing::PrintToString(rig.diag);
        // A count of 0 would mean that the altered file had been accepted.
        EXPECT_EQ(pub.gets(kYtDlpTagged + "yt-dlp.exe"), 1) << c.name;
        EXPECT_EQ(qx::sha256OfFile(tool("yt-dlp.exe")), ytDlpSum) << c.name;
    }
}

// Before each use, not only when a task starts: a tool swapped between the
// check of the task's start and its run is not run.
TEST_F(VideoToolsTest, EachRunChecksTheToolFirst) {
    ASSERT_TRUE(downloadOnce());
    rig.diag.clear();
    auto vd = rig.make();
    const std::string ffmpeg = tool("ffmpeg.exe");
    {
        QFile f(QString::fromStdString(ffmpeg));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("tampered");
    }
    // A bare task and a default request are enough, because the run has to stop at the check,
    // before it needs anything from them.
    auto task = std::make_shared<qx::VideoTask>();
    const std::string out = rig.out("x.mp4");
    // Called directly to pass over the check made when a task starts, leaving the one made before
    // each run to catch the change.
    const auto ran = qx::test::waitTask(vd->_runFfmpeg(task, ffmpeg, "https://media.site.test/v.mp4", out,
                                                       std::make_shared<const VideoDownloader::Request>()));
    ASSERT_TRUE(ran.has_value());
    EXPECT_FALSE(*ran);
    EXPECT_TRUE(qx::sim::toolCalls(ffmpeg).empty()) << "the altered program never ran";
    // Unlike the check at a task's start, this one is not followed by a new fetch: the file is
    // gone and the run reports false.
    EXPECT_FALSE(exists(ffmpeg));
    EXPECT_TRUE(rig.saw("vd tool ffmpeg checksum mismatch: deleted"));
}

TEST_F(VideoToolsTest, TwoTasksMissingTheToolShareOneFetch) {
    // Both tasks must go through this one downloader, since the sharing under test is between
    // tasks of the same object.
    auto vd = rig.make();
    bool a = false;
    bool b = false;
    struct Drive {
        // A static function with parameters, not a lambda with captures: parameters are copied
        // into the coroutine's frame, whereas captures would die with the lambda object while the
        // coroutine is still suspended.
        static qx::Task<void> run(VideoDownloader* vd, bool* ended) {
            auto t = vd->download("", "", "https://www.site.test/watch", "", "T", "", std::vector<std::string>(),
                                  qx::PageFetch(), qx::PageFetch());
            co_await t;
            *ended = true;
        }
    };
    // Both are started before either is waited for, so the second asks for the tools while the
    // first has yet to put them in place. runDownload would not do here, as it returns after its
    // task has ended.
    qx::spawn(Drive::run(vd.get(), &a));
    qx::spawn(Drive::run(vd.get(), &b));
    ASSERT_TRUE(qx::test::spinUntil([&] { return a && b; }, 20000));
    EXPECT_EQ(pub.gets(kYtDlpTagged + "yt-dlp.exe"), 1);
    EXPECT_EQ(pub.gets(kFfmpegRelease + kFfmpegZip), 1);
    // The task that did not fetch must not fail for want of a tool either. Other endings are
    // accepted, as the test is about the tools and not the video.
    for (const auto& t : vd->tasks()) EXPECT_NE(t->statusText, "Không tải được công cụ");
}

}  // namespace
