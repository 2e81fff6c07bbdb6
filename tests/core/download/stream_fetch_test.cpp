// The stream fetchers against HLS fixtures made by Debian's ffmpeg (lavfi test
// source; fmp4 segments with an init section, and mpegts segments) and
// hand-written master playlists, remuxed by the real ffmpeg. Host names are
// played by the loopback fixture acting as the HTTP proxy.
#include "VideoTestRig.h"

#include <QNetworkProxy>
#include <QProcess>

#include <atomic>
#include <map>
#include <mutex>

namespace {

using qx::VdStatus;
using qx::VideoDownloader;
using qx::sim::FixtureReply;
using qx::sim::FixtureRequest;
using qx::test::fileSize;
using qx::test::spinUntil;

QTemporaryDir* gHls = nullptr;

std::string hlsFile(const std::string& rel) { return gHls->filePath(QString::fromStdString(rel)).toStdString(); }

bool makeHls(const QString& sub, const QString& type, int seconds) {
    QDir().mkpath(gHls->filePath(sub));
    const QString dir = gHls->filePath(sub);
    const QString ext = type == "fmp4" ? "m4s" : "ts";
    QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=22050", "-t", QString::number(seconds), "-c:v", "libx264",
                        "-preset", "ultrafast", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0", "-c:a", "aac",
                        "-b:a", "32k", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                        "-hls_segment_type", type, "-hls_segment_filename", dir + "/seg%d." + ext};
    if (type == "fmp4") args << "-hls_fmp4_init_filename" << "init.mp4";
    args << dir + "/media.m3u8";
    QProcess p;
    p.start("/usr/bin/ffmpeg", args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// One stream only: the video of an fmp4 set (-an) or the sound of a TS set (-vn).
bool makeTrack(const QString& sub, bool video, int seconds) {
    QDir().mkpath(gHls->filePath(sub));
    const QString dir = gHls->filePath(sub);
    QStringList args = {"-v", "error", "-y"};
    if (video)
        args << "-f" << "lavfi" << "-i" << "testsrc=size=96x64:rate=10" << "-c:v" << "libx264" << "-preset"
             << "ultrafast" << "-g" << "10" << "-an" << "-hls_segment_type" << "fmp4" << "-hls_fmp4_init_filename"
             << "init.mp4" << "-hls_segment_filename" << dir + "/seg%d.m4s";
    else
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=22050" << "-c:a" << "aac" << "-b:a" << "32k"
             << "-vn" << "-hls_segment_type" << "mpegts" << "-hls_segment_filename" << dir + "/seg%d.ts";
    args << "-t" << QString::number(seconds) << "-f" << "hls" << "-hls_time" << "1" << "-hls_playlist_type" << "vod"
         << dir + "/media.m3u8";
    QProcess p;
    p.start("/usr/bin/ffmpeg", args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// The codec types of a file's streams, in order ("video", "audio").
std::vector<std::string> streamsOf(const std::string& file) {
    QProcess p;
    p.start("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                 QString::fromStdString(file)});
    std::vector<std::string> out;
    if (!p.waitForFinished(20000)) return out;
    for (const QByteArray& l : p.readAllStandardOutput().split('\n'))
        if (!l.trimmed().isEmpty()) out.push_back(l.trimmed().toStdString());
    return out;
}

double durationOf(const std::string& file) {
    QProcess p;
    p.start("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                 QString::fromStdString(file)});
    if (!p.waitForFinished(20000)) return -1;
    bool ok = false;
    const double d = p.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? d : -1;
}

std::string readAll(const std::string& path) { return qx::test::readFile(path); }

// Serves one generated set under a folder of a host: its media playlist, init
// section and segments.
void serveSet(qx::sim::HttpFixture& s, const std::string& host, const std::string& folder, const std::string& set,
              int segments) {
    s.serveFile(host, folder + "media.m3u8", hlsFile(set + "/media.m3u8"), "application/vnd.apple.mpegurl");
    s.serveFile(host, folder + "init.mp4", hlsFile(set + "/init.mp4"));
    const std::string ext = set == "fmp4" ? ".m4s" : ".ts";
    for (int i = 0; i < segments; ++i)
        s.serveFile(host, folder + "seg" + std::to_string(i) + ext, hlsFile(set + "/seg" + std::to_string(i) + ext));
}

class StreamFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gHls = new QTemporaryDir();
        ASSERT_TRUE(makeHls("fmp4", "fmp4", 48));
        ASSERT_TRUE(makeHls("ts", "mpegts", 6));
        ASSERT_TRUE(makeTrack("vid", true, 6));
        ASSERT_TRUE(makeTrack("aud", false, 6));
    }
    static void TearDownTestSuite() {
        delete gHls;
        gHls = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(rig.installTools(true));
        qx::sim::scriptTool(rig.ytDlp(), {"fail_on=http"});
        QDir().mkpath(QString::fromStdString(rig.folders.downloads));
    }
    void TearDown() override { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }
    void useFixtureAsProxy() {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", rig.server.port()));
    }
    VideoDownloader::RequestPtr request(const std::string& page, const std::string& cookieHeader = "",
                                        const std::string& cookieFile = "") {
        auto r = std::make_shared<VideoDownloader::Request>();
        r->pageUrl = page;
        r->referer = page;
        r->userAgent = "QxTest/1.0";
        r->cookieHeader = cookieHeader;
        r->cookieFile = cookieFile;
        return r;
    }
    std::shared_ptr<qx::VideoTask> newTask(int id = 5) {
        auto t = std::make_shared<qx::VideoTask>();
        t->id = id;
        t->status = VdStatus::downloading;
        return t;
    }
    qx::test::VideoRig rig;
};

TEST_F(StreamFetchTest, MasterPlaylistToTheLastBestVariantThenFmp4Remux) {
    rig.server.route("/hls/master.m3u8", [](const FixtureRequest&) {
        return FixtureReply::text(200,
                                  "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nv1/media.m3u8\n"
                                  "#EXT-X-STREAM-INF:BANDWIDTH=1500000\nv2/media.m3u8\n"
                                  "#EXT-X-STREAM-INF:BANDWIDTH=1500000\nv3/media.m3u8\n");
    });
    for (const char* v : {"/hls/v1/", "/hls/v2/", "/hls/v3/"}) serveSet(rig.server, "", v, "fmp4", 48);
    auto vd = rig.make();
    std::vector<std::string> lines;
    vd->changed().connect([&] {
        if (!vd->tasks().empty()) lines.push_back(vd->tasks().front()->statusText);
    });
    auto task = qx::test::runDownload(*vd, rig.url("/watch"), {rig.url("/hls/master.m3u8")}, "Fmp4 clip");
    EXPECT_EQ(rig.steps(), (std::vector<std::string>{"ytdlp ok=false", "playlistHls ok=true"}));
    ASSERT_EQ(task->status, VdStatus::done);
    EXPECT_EQ(task->outPath, std::optional<std::string>(rig.out("Fmp4 clip.mp4")));
    EXPECT_NEAR(durationOf(*task->outPath), 48, 1.5);
    EXPECT_TRUE(rig.saw("vd pl master→variant bw=1500000"));
    EXPECT_TRUE(rig.saw("vd pl segs=48 init=true"));
    EXPECT_TRUE(rig.saw("vd pl final 48/48"));
    EXPECT_TRUE(rig.server.requestsTo("/hls/v2/media.m3u8").empty());
    EXPECT_EQ(rig.server.requestsTo("/hls/v3/seg47.m4s").size(), 1u);  // relative to the variant
    EXPECT_EQ(rig.server.requestsTo("/hls/v3/init.mp4").size(), 1u);
    EXPECT_LE(rig.server.maxInFlight(), 16);
    for (const char* l : {"Đã tải 16/48 đoạn…", "Đã tải 48/48 đoạn…"})
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), l) != lines.end()) << l;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.folders.appSupport, "vpl_0"))));
}

TEST_F(StreamFetchTest, MpegtsSegmentsAreConcatenated) {
    serveSet(rig.server, "", "/ts/", "ts", 6);
    auto vd = rig.make();
    auto task = newTask();
    const std::string out = rig.out("ts.mp4");
    auto ok = qx::test::waitTask(vd->_playlistHls(task, rig.ffmpeg(), rig.url("/ts/media.m3u8"), out, "",
                                                  request(rig.url("/watch"))),
                                 20000);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_NEAR(durationOf(out), 6, 1.0);
    EXPECT_TRUE(rig.saw("vd pl segs=6 init=false"));
}

TEST_F(StreamFetchTest, NumberedSegmentsStopAtTheFirstMissingNumber) {
    // chunk-v1-a1.N.m4s is segment N-1 of the set; number 37 answers 404.
    rig.server.serveFile("", "/n/init-v1-a1.mp4", hlsFile("fmp4/init.mp4"));
    for (int n = 1; n <= 48; ++n) {
        const std::string path = "/n/chunk-v1-a1." + std::to_string(n) + ".m4s";
        if (n == 37)
            rig.server.route(path, [](const FixtureRequest&) { return FixtureReply::text(404, "gone"); });
        else
            rig.server.serveFile("", path, hlsFile("fmp4/seg" + std::to_string(n - 1) + ".m4s"));
    }
    auto vd = rig.make();
    auto task = newTask();
    const std::string out = rig.out("numbered.mp4");
    auto ok = qx::test::waitTask(vd->_tokenHls(task, rig.ffmpeg(), rig.url("/n/chunk-v1-a1.1.m4s?token=abc"), out,
                                               rig.url("/watch"), "QxTest/1.0"),
                                 20000);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(rig.saw("vd tok init=true segs=36 total=36"));
    EXPECT_NEAR(durationOf(out), 36, 1.5);
    EXPECT_EQ(task->statusText, "Xong");
    // Numbers 38 to 48 were asked in the same batch; nothing after it.
    EXPECT_EQ(rig.server.requestsTo("/n/chunk-v1-a1.48.m4s").size(), 1u);
    EXPECT_TRUE(rig.server.requestsTo("/n/chunk-v1-a1.49.m4s").empty());
    EXPECT_EQ(rig.server.requestsTo("/n/chunk-v1-a1.37.m4s").size(), 1u);  // a 404 is not tried twice
    for (const auto& r : rig.server.requests()) {
        EXPECT_EQ(r.query, "?token=abc") << r.path;
        EXPECT_EQ(r.header("referer"), rig.url("/watch"));
        EXPECT_EQ(r.header("cookie"), "");
    }

    // A file name without digits fails at once, before its folder exists.
    auto t2 = newTask(9);
    EXPECT_FALSE(*qx::test::waitTask(vd->_tokenHls(t2, rig.ffmpeg(), rig.url("/n/chunk.m4s?token=a"), out, "", "")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.folders.appSupport, "vseg_9"))));
}

TEST_F(StreamFetchTest, APlaylistBesideATokenedSegmentIsFoundAndFetched) {
    serveSet(rig.server, "", "/d/x/", "ts", 6);
    rig.server.serveFile("", "/d/x/index.m3u8", hlsFile("ts/media.m3u8"));
    auto vd = rig.make();
    const std::string seg = rig.url("/d/x/seg3.ts?token=abc");
    auto derived = qx::test::waitTask(vd->_deriveHlsFromSeg(seg, rig.url("/watch"), "QxTest/1.0"));
    EXPECT_EQ(derived, std::optional<std::string>(rig.url("/d/x/index.m3u8?token=abc")));

    // Through the chain: no manifest among the media, a tokened segment.
    auto task = qx::test::runDownload(*vd, rig.url("/watch"), {rig.url("/d/x/file1-1.m4s?token=abc")}, "Derived");
    EXPECT_EQ(task->status, VdStatus::done);
    EXPECT_TRUE(rig.saw("vd playlistHls(derived) ok=true"));
    // The segment query went onto the segments that had none.
    ASSERT_EQ(rig.server.requestsTo("/d/x/seg5.ts").size(), 1u);
    EXPECT_EQ(rig.server.requestsTo("/d/x/seg5.ts")[0].query, "?token=abc");
}

TEST_F(StreamFetchTest, AnEncryptedPlaylistIsNotReportedDone) {
    rig.server.route("/enc/media.m3u8", [](const FixtureRequest&) {
        return FixtureReply::text(200, "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXTINF:1,\nseg0.ts\n");
    });
    rig.server.serveFile("", "/enc/seg0.ts", hlsFile("ts/seg0.ts"));
    auto vd = rig.make();
    auto task = newTask();
    EXPECT_FALSE(*qx::test::waitTask(vd->_playlistHls(task, rig.ffmpeg(), rig.url("/enc/media.m3u8"),
                                                      rig.out("enc.mp4"), "", request(rig.url("/watch")))));
    EXPECT_TRUE(rig.server.requestsTo("/enc/seg0.ts").empty());
    EXPECT_EQ(fileSize(rig.out("enc.mp4")), -1);
}

// Segments that are not what a segment must be never make ffmpeg read anything
// else: a "segment" that is a playlist naming a file of this computer is not
// read as a playlist, alone or after a real segment.
TEST_F(StreamFetchTest, SegmentBytesThatLookLikeAPlaylistOpenNoLocalFile) {
    const std::string local = hlsFile("ts/seg0.ts");  // a real video: its content would show in the output
    const std::string evil = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + local + "\n#EXTINF:1,\nfile://" + local +
                             "\n#EXT-X-ENDLIST\n";
    struct Case {
        std::string name, playlist;
    } cases[] = {
        {"plain", "#EXTM3U\n#EXTINF:1,\nevil.ts\n#EXTINF:1,\nevil.ts\n#EXT-X-ENDLIST\n"},
        {"after a real segment", "#EXTM3U\n#EXTINF:1,\nevil.ts\n#EXTINF:1,\nreal.ts\n#EXT-X-ENDLIST\n"},
    };
    rig.server.route("/e/evil.ts", [evil](const FixtureRequest&) { return FixtureReply::text(200, evil); });
    rig.server.serveFile("", "/e/real.ts", hlsFile("ts/seg1.ts"));
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "/e/" + std::to_string(n) + ".m3u8";
        const std::string body = c.playlist;
        rig.server.route(path, [body](const FixtureRequest&) { return FixtureReply::text(200, body); });
        auto vd = rig.make();
        const std::string out = rig.out("e" + std::to_string(n) + ".mp4");
        auto ok = qx::test::waitTask(vd->_playlistHls(newTask(n), rig.ffmpeg(), rig.url(path), out, "",
                                                      request(rig.url("/watch"))),
                                     20000);
        ASSERT_TRUE(ok.has_value()) << c.name;
        // Only the real segment may reach the output (one second), never the local file's two.
        EXPECT_LT(durationOf(out), 1.5) << c.name;
        ++n;
    }
}

// However a playlist's segments fail, a task's fetching is bounded in requests,
// bytes and time (all its steps together); the retry rules stay inside those bounds.
TEST_F(StreamFetchTest, ATasksFetchingIsBounded) {
    std::string many = "#EXTM3U\n";
    for (int i = 0; i < 20000; ++i) many += "#EXTINF:1,\nmissing" + std::to_string(i) + ".ts\n";  // each a 404
    rig.server.route("/b/many.m3u8", [many](const FixtureRequest&) { return FixtureReply::text(200, many); });
    std::string big = "#EXTM3U\n";
    for (int i = 0; i < 64; ++i) {
        big += "#EXTINF:1,\nbig" + std::to_string(i) + ".ts\n";
        rig.server.route("/b/big" + std::to_string(i) + ".ts",
                         [](const FixtureRequest&) { return FixtureReply::generated(256 * 1024); });
    }
    rig.server.route("/b/big.m3u8", [big](const FixtureRequest&) { return FixtureReply::text(200, big); });
    std::string slow = "#EXTM3U\n";
    for (int i = 0; i < 64; ++i) {
        slow += "#EXTINF:1,\nslow" + std::to_string(i) + ".ts\n";
        rig.server.route("/b/slow" + std::to_string(i) + ".ts", [](const FixtureRequest&) {
            FixtureReply r = FixtureReply::bytes(std::string(20000, 'x'));
            r.delayMs = 700;
            return r;
        });
    }
    rig.server.route("/b/slow.m3u8", [slow](const FixtureRequest&) { return FixtureReply::text(200, slow); });

    struct Case {
        std::string playlist;
        qx::FetchLimits limits;
        std::string why;
    } cases[] = {
        {"/b/many.m3u8", {300, 16LL << 30, 3600'000}, "requests"},
        {"/b/big.m3u8", {60'000, 1 << 20, 3600'000}, "bytes"},
        {"/b/slow.m3u8", {60'000, 16LL << 30, 1500}, "time"},
    };
    for (const auto& c : cases) {
        rig.limits = c.limits;
        rig.server.clearLog();
        rig.diag.clear();
        auto vd = rig.make();
        QElapsedTimer t;
        t.start();
        auto ok = qx::test::waitTask(vd->_playlistHls(newTask(), rig.ffmpeg(), rig.url(c.playlist), rig.out("b.mp4"), "",
                                                      request(rig.url("/watch"))),
                                     20000);
        ASSERT_TRUE(ok.has_value()) << c.why;
        EXPECT_FALSE(*ok) << c.why;
        EXPECT_TRUE(rig.saw("vd budget spent: " + c.why)) << c.why;
        EXPECT_LE(static_cast<int>(rig.server.requests().size()), c.limits.requests) << c.why;
        EXPECT_LT(t.elapsed(), 10000) << c.why;
    }
}

TEST_F(StreamFetchTest, SegmentsOnlyTheRetriesFetchedDoNotCount) {
    rig.server.serveFile("", "/r/media.m3u8", hlsFile("ts/media.m3u8"));
    auto counts = std::make_shared<std::map<std::string, int>>();
    auto mu = std::make_shared<std::mutex>();
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/r/seg" + std::to_string(i) + ".ts";
        const std::string file = hlsFile("ts/seg" + std::to_string(i) + ".ts");
        rig.server.route(path, [counts, mu, path, file](const FixtureRequest&) {
            int n;
            {
                std::lock_guard<std::mutex> l(*mu);
                n = ++(*counts)[path];
            }
            if (n <= 3) return FixtureReply::text(503, "busy");  // every first-pass try
            return FixtureReply::bytes(qx::test::readFile(file));
        });
    }
    auto vd = rig.make();
    auto task = newTask();
    EXPECT_FALSE(*qx::test::waitTask(vd->_playlistHls(task, rig.ffmpeg(), rig.url("/r/media.m3u8"),
                                                      rig.out("r.mp4"), "", request(rig.url("/watch"))),
                                     20000));
    EXPECT_TRUE(rig.saw("vd pl downloaded 0/6 miss=6 (lượt 1)"));
    EXPECT_TRUE(rig.saw("vd pl retry round=0 missing=6"));
    EXPECT_TRUE(rig.saw("vd pl final 6/6"));
}

TEST_F(StreamFetchTest, CookiesGoOnlyToTheHostsTheyBelongTo) {
    useFixtureAsProxy();
    rig.server.route("media.site.test", "/c/master.m3u8", [](const FixtureRequest&) {
        return FixtureReply::text(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://cdn.test/c/media.m3u8\n");
    });
    serveSet(rig.server, "cdn.test", "/c/", "ts", 6);
    const std::string cookieFile = qx::joinPath(rig.folders.temp, "qxcookies_0.txt");
    ASSERT_TRUE(qx::test::writeFile(cookieFile,
                                    "# Netscape HTTP Cookie File\n"
                                    ".site.test\tTRUE\t/\tFALSE\t0\tsid\t1\n"
                                    ".cdn.test\tTRUE\t/\tFALSE\t0\tcdn\t2\n"
                                    ".media.site.test\tTRUE\t/\tFALSE\t0\tm\t3\n"
                                    ".co.uk\tTRUE\t/\tFALSE\t0\twide\t4\n"));
    auto vd = rig.make();
    auto ok = qx::test::waitTask(vd->_playlistHls(newTask(), rig.ffmpeg(), "http://media.site.test/c/master.m3u8",
                                                  rig.out("c.mp4"), "",
                                                  request("http://www.site.test/watch", "page=1", cookieFile)),
                                 20000);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    for (const auto& r : rig.server.requests()) {
        ASSERT_TRUE(r.proxied);
        if (r.host == "media.site.test") {
            EXPECT_EQ(r.header("cookie"), "sid=1; m=3");
        }
        if (r.host == "cdn.test") {
            EXPECT_EQ(r.header("cookie"), "cdn=2") << r.path;
        }
    }

    // Without a cookie file the page's own header goes to its site only.
    rig.server.clearLog();
    ok = qx::test::waitTask(vd->_playlistHls(newTask(6), rig.ffmpeg(), "http://media.site.test/c/master.m3u8",
                                             rig.out("c2.mp4"), "", request("http://www.site.test/watch", "page=1")),
                            20000);
    EXPECT_TRUE(ok.value_or(false));
    int cdn = 0;
    for (const auto& r : rig.server.requests()) {
        if (r.host == "media.site.test") {
            EXPECT_EQ(r.header("cookie"), "page=1");
        }
        if (r.host == "cdn.test") {
            ++cdn;
            EXPECT_EQ(r.header("cookie"), "") << r.path;
        }
    }
    EXPECT_GE(cdn, 7);
}

struct PageFetches {
    static qx::Task<std::optional<std::string>> text(std::string url) {
        const QUrl u(QString::fromStdString(url));
        if (!u.path().endsWith(".m3u8")) co_return std::nullopt;
        co_return std::optional<std::string>(readAll(hlsFile("ts/media.m3u8")));
    }
    static qx::Task<std::optional<std::string>> b64(std::string url) {
        const QString name = QUrl(QString::fromStdString(url)).fileName();
        const QByteArray bytes = QByteArray::fromStdString(readAll(hlsFile("ts/" + name.toStdString())));
        if (bytes.isEmpty()) co_return std::nullopt;
        co_return std::optional<std::string>(bytes.toBase64().toStdString());
    }
};

TEST_F(StreamFetchTest, APlaylistOnlyThePageCouldFetchSwitchesToPageFetches) {
    rig.server.route("/p/media.m3u8", [](const FixtureRequest&) { return FixtureReply::text(403, "no"); });
    auto vd = rig.make();
    auto req = std::make_shared<VideoDownloader::Request>(*request(rig.url("/watch")));
    req->wvText = [](std::string u, std::int64_t) { return PageFetches::text(std::move(u)); };
    req->wvB64 = [](std::string u, std::int64_t) { return PageFetches::b64(std::move(u)); };
    auto ok = qx::test::waitTask(
        vd->_playlistHls(newTask(), rig.ffmpeg(), rig.url("/p/media.m3u8"), rig.out("p.mp4"), "", req), 20000);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_EQ(rig.server.requestsTo("/p/media.m3u8").size(), 3u);  // one per header variant
    EXPECT_TRUE(rig.server.requestsTo("/p/seg0.ts").empty());       // every segment came from the page
    EXPECT_NEAR(durationOf(rig.out("p.mp4")), 6, 1.0);
}

}  // namespace

namespace {

// Serves a generated one-stream set as made by makeTrack.
void serveTrack(qx::sim::HttpFixture& s, const std::string& folder, const std::string& set, const std::string& ext) {
    s.serveFile("", folder + "media.m3u8", hlsFile(set + "/media.m3u8"));
    s.serveFile("", folder + "init.mp4", hlsFile(set + "/init.mp4"));
    for (int i = 0; i < 6; ++i)
        s.serveFile("", folder + "seg" + std::to_string(i) + ext, hlsFile(set + "/seg" + std::to_string(i) + ext));
}

}  // namespace

// A variant whose sound is a separate rendition: both are fetched and muxed, so
// the file has sound; the DEFAULT=YES member of the variant's group is the one taken.
TEST_F(StreamFetchTest, AVariantsSeparateAudioIsFetchedAndMuxed) {
    serveTrack(rig.server, "/sa/vid/", "vid", ".m4s");
    serveTrack(rig.server, "/sa/aud/", "aud", ".ts");
    rig.server.route("/sa/master.m3u8", [](const FixtureRequest&) {
        return FixtureReply::text(200,
                                  "#EXTM3U\n"
                                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",NAME=\"x\",DEFAULT=YES,URI=\"nothing/a.m3u8\"\n"
                                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a1\",NAME=\"fr\",URI=\"nothing/fr.m3u8\"\n"
                                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a1\",NAME=\"en\",DEFAULT=YES,URI=\"aud/media.m3u8\"\n"
                                  "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.42e00a,mp4a.40.2\",AUDIO=\"a1\"\n"
                                  "vid/media.m3u8\n");
    });
    auto vd = rig.make();
    auto task = newTask();
    const std::string out = rig.out("with sound.mp4");
    auto ok = qx::test::waitTask(vd->_playlistHls(task, rig.ffmpeg(), rig.url("/sa/master.m3u8"), out, "",
                                                  request(rig.url("/watch"))),
                                 30000);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_EQ(task->status, VdStatus::done);
    EXPECT_EQ(streamsOf(out), (std::vector<std::string>{"video", "audio"}));
    EXPECT_NEAR(durationOf(out), 6, 1.0);
    EXPECT_TRUE(rig.saw("vd pl audio group=a1"));
    EXPECT_EQ(rig.server.requestsTo("/sa/aud/seg5.ts").size(), 1u);
    EXPECT_TRUE(rig.server.requestsTo("/sa/nothing/fr.m3u8").empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.folders.appSupport, "vpl_5"))));

    // Without its audio the step fails rather than give a silent file.
    rig.server.route("/sb/master.m3u8", [](const FixtureRequest&) {
        return FixtureReply::text(200,
                                  "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"gone.m3u8\"\n"
                                  "#EXT-X-STREAM-INF:BANDWIDTH=900000,AUDIO=\"a\"\n../sa/vid/media.m3u8\n");
    });
    auto silent = newTask(6);
    EXPECT_FALSE(*qx::test::waitTask(vd->_playlistHls(silent, rig.ffmpeg(), rig.url("/sb/master.m3u8"),
                                                      rig.out("silent.mp4"), "", request(rig.url("/watch"))),
                                     30000));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.out("silent.mp4"))));
}

// Names with an encoded blank reach the server as they were written.
TEST_F(StreamFetchTest, EncodedNamesKeepTheirEncoding) {
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (int i = 0; i < 6; ++i) {
        list += "#EXTINF:1,\npart%20" + std::to_string(i) + "%2Fx.ts\n";
        rig.server.serveFile("", "/enc/part%20" + std::to_string(i) + "%2Fx.ts", hlsFile("ts/seg" + std::to_string(i) + ".ts"));
    }
    list += "#EXT-X-ENDLIST\n";
    rig.server.route("/enc/my%20list.m3u8", [list](const FixtureRequest&) { return FixtureReply::text(200, list); });
    rig.server.route("/enc/master.m3u8", [](const FixtureRequest&) {
        return FixtureReply::text(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmy%20list.m3u8\n");
    });
    auto vd = rig.make();
    auto ok = qx::test::waitTask(vd->_playlistHls(newTask(), rig.ffmpeg(), rig.url("/enc/master.m3u8"),
                                                  rig.out("enc.mp4"), "", request(rig.url("/watch"))),
                                 20000);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_EQ(rig.server.requestsTo("/enc/my%20list.m3u8").size(), 1u);
    EXPECT_EQ(rig.server.requestsTo("/enc/part%205%2Fx.ts").size(), 1u);
    EXPECT_NEAR(durationOf(rig.out("enc.mp4")), 6, 1.0);
}

// Requests in flight together share what is left of the task's bytes: 16
// segments of 4 MiB against a 4 MiB budget take about the budget, not 16 times
// it; the step ends and what it fetched goes.
TEST_F(StreamFetchTest, ABatchSharesTheRemainingBytes) {
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < 32; ++i) {
        list += "#EXTINF:1,\nhuge" + std::to_string(i) + ".ts\n";
        rig.server.route("/h/huge" + std::to_string(i) + ".ts",
                         [](const FixtureRequest&) { return FixtureReply::generated(4 << 20); });
    }
    rig.server.route("/h/list.m3u8", [list](const FixtureRequest&) { return FixtureReply::text(200, list); });
    rig.limits = {60'000, 4 << 20, 3600'000};
    auto vd = rig.make();
    auto task = newTask();
    auto ok = qx::test::waitTask(vd->_playlistHls(task, rig.ffmpeg(), rig.url("/h/list.m3u8"), rig.out("h.mp4"), "",
                                                  request(rig.url("/watch"))),
                                 30000);
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(*ok);
    ASSERT_TRUE(task->budget);
    EXPECT_LE(task->budget->bytes(), 2 * (4 << 20));
    EXPECT_TRUE(rig.saw("vd budget spent: bytes"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(qx::joinPath(rig.folders.appSupport, "vpl_5"))));
}

namespace {

// Bytes this process has read (sockets and files), from /proc/self/io.
std::int64_t bytesRead() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

}  // namespace

// The budget bounds what is read, not only what is written: sixteen segments
// of 48 MiB in flight against a 64 MiB budget bring in no more than the budget
// and one share (4 MiB) per request, whatever the server keeps sending.
TEST_F(StreamFetchTest, BytesReadStayWithinTheBudget) {
    constexpr int kCount = 16;
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < kCount; ++i) {
        list += "#EXTINF:1,\nbig" + std::to_string(i) + ".ts\n";
        rig.server.route("/rb/big" + std::to_string(i) + ".ts",
                         [](const FixtureRequest&) { return FixtureReply::generated(48LL << 20); });
    }
    rig.server.route("/rb/list.m3u8", [list](const FixtureRequest&) { return FixtureReply::text(200, list); });
    constexpr std::int64_t kLimit = 64LL << 20;
    rig.limits = {60'000, kLimit, 3600'000};
    auto vd = rig.make();
    auto task = newTask();
    const std::int64_t before = bytesRead();
    ASSERT_GE(before, 0);
    auto ok = qx::test::waitTask(vd->_playlistHls(task, rig.ffmpeg(), rig.url("/rb/list.m3u8"), rig.out("rb.mp4"), "",
                                                  request(rig.url("/watch"))),
                                 60000);
    const std::int64_t read = bytesRead() - before;
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(*ok);
    EXPECT_TRUE(rig.saw("vd budget spent: bytes"));
    const std::int64_t share = kLimit / kCount;
    EXPECT_LE(read, kLimit + kCount * share) << read / 1048576 << " MiB read for a budget of 64 MiB";
    EXPECT_LE(task->budget->bytes(), kLimit + kCount * share);
}

// The page's copies are fetched under the same budget: each ask sets its share
// aside first (16 in flight: a sixteenth of 8 MiB each) and tells the page so,
// and an answer larger than its share is not taken. A page that keeps to what
// it is told (as ours does) makes no copy of a larger segment at all.
TEST_F(StreamFetchTest, ThePagesCopiesTakeTheirShareFirst) {
    rig.server.route("/pb/media.m3u8", [](const FixtureRequest&) { return FixtureReply::text(403, "no"); });
    struct Page {
        std::int64_t bytes = 0;   // of each segment the page sends
        bool keepsToTheCap = false;
        int asked = 0;
        int copies = 0;
        std::vector<std::int64_t> caps;  // what it was told, in order
        int inFlight = 0;
        int maxInFlight = 0;
        std::shared_ptr<qx::VideoTask> task;
    };
    struct Fetches {
        static qx::Task<std::optional<std::string>> text(std::string) {
            std::string list = "#EXTM3U\n";
            for (int i = 0; i < 16; ++i) list += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
            co_return std::optional<std::string>(list);
        }
        static qx::Task<std::optional<std::string>> b64(Page* page, std::string, std::int64_t cap) {
            ++page->asked;
            page->caps.push_back(cap);
            if (page->keepsToTheCap && page->bytes > cap) co_return std::nullopt;
            ++page->copies;
            page->maxInFlight = std::max(page->maxInFlight, ++page->inFlight);
            co_await qx::delay(qx::Clock::instance(), 20);
            --page->inFlight;
            co_return std::optional<std::string>(QByteArray(static_cast<qsizetype>(page->bytes), 's').toBase64().toStdString());
        }
    };
    constexpr std::int64_t kLimit = 8 << 20;  // a share of 512 KiB for each of 16
    struct Case {
        std::int64_t bytes;
        bool keepsToTheCap;
        const char* fetched;
        bool copiesMade;
    } cases[] = {{256 << 10, true, "vd pl downloaded 16/16", true},
                 {1 << 20, false, "vd pl downloaded 0/16", true},
                 {1 << 20, true, "vd pl downloaded 0/16", false}};
    for (const auto& c : cases) {
        rig.limits = {60'000, kLimit, 3600'000};
        rig.diag.clear();
        auto vd = rig.make();
        Page page;
        page.bytes = c.bytes;
        page.keepsToTheCap = c.keepsToTheCap;
        page.task = newTask();
        auto req = std::make_shared<VideoDownloader::Request>(*request(rig.url("/watch")));
        req->wvText = [](std::string u, std::int64_t) { return Fetches::text(std::move(u)); };
        req->wvB64 = [p = &page](std::string u, std::int64_t cap) { return Fetches::b64(p, std::move(u), cap); };
        vd->budgetOf(page.task);
        auto ok = qx::test::waitTask(
            vd->_playlistHls(page.task, rig.ffmpeg(), rig.url("/pb/media.m3u8"), rig.out("pb.mp4"), "", req), 30000);
        ASSERT_TRUE(ok.has_value()) << c.bytes;
        EXPECT_TRUE(rig.saw(c.fetched)) << c.bytes << "\n" << ::testing::PrintToString(rig.diag);
        EXPECT_LE(page.maxInFlight, 16) << c.bytes;
        // Never more than a share among the asks in flight with it: 16 in the
        // first pass, 8 in a retry group.
        ASSERT_GE(page.caps.size(), 16u) << c.bytes;
        for (std::size_t i = 0; i < page.caps.size(); ++i)
            EXPECT_LE(page.caps[i], i < 16 ? kLimit / 16 : kLimit / 8) << c.bytes << " ask " << i;
        EXPECT_EQ(page.copies > 0, c.copiesMade) << c.bytes;
    }
}
