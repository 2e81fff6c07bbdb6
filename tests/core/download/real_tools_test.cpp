// The video downloader with the real tools: Debian's yt-dlp and ffmpeg, put in
// the tools folder under the names the downloader expects (yt-dlp through a
// small wrapper that adds nothing, ffmpeg as itself), against pages, MP4 files
// and HLS streams made here and served on loopback. Skipped, with the reason,
// only when the tools are not installed.
#include "VideoTestRig.h"

#include <QProcess>

#include <dirent.h>

#include <fstream>
#include <map>
#include <set>

namespace {

using qx::VdStatus;
using qx::VideoDownloader;
using qx::sim::FixtureReply;
using qx::sim::FixtureRequest;
using qx::test::runDownload;
using qx::test::spinUntil;

constexpr const char* kYtDlp = "/usr/bin/yt-dlp";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFfprobe = "/usr/bin/ffprobe";

QTemporaryDir* gMedia = nullptr;

std::string media(const std::string& rel) { return gMedia->filePath(QString::fromStdString(rel)).toStdString(); }

bool toolsPresent() {
    for (const char* t : {kYtDlp, kFfmpeg, kFfprobe})
        if (!QFileInfo(QString::fromLatin1(t)).isExecutable()) return false;
    return true;
}

bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.start(QString::fromLatin1(kFfmpeg), QStringList{"-v", "error", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

const QStringList kVideo = {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=15"};
const QStringList kSound = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050"};
const QStringList kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-keyint_min", "15", "-sc_threshold", "0"};
const QStringList kAac = {"-c:a", "aac", "-b:a", "48k"};

QStringList hlsArgs(const QString& dir, const QString& type) {
    QStringList a = {"-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod", "-hls_segment_type", type,
                     "-hls_segment_filename", dir + (type == "fmp4" ? "/seg%d.m4s" : "/seg%d.ts")};
    if (type == "fmp4") a << "-hls_fmp4_init_filename" << "init.mp4";
    return a << dir + "/media.m3u8";
}

bool makeMedia() {
    const QString root = gMedia->path();
    for (const char* d : {"ts", "fmp4", "vid", "aud"}) QDir().mkpath(root + "/" + d);
    return ffmpeg(kVideo + kSound + QStringList{"-t", "5"} + kX264 + kAac +
                  QStringList{"-movflags", "+faststart", root + "/clip.mp4"}) &&
           ffmpeg(kVideo + kSound + QStringList{"-t", "3", "-c:v", "libvpx", "-b:v", "100k", "-c:a", "libopus",
                                                root + "/clip.webm"}) &&
           ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5", "-t", "0.4", "-c:v", "libx264", "-preset",
                   "ultrafast", "-movflags", "+faststart", root + "/tiny.mp4"}) &&
           ffmpeg(kVideo + kSound + QStringList{"-t", "6"} + kX264 + kAac + hlsArgs(root + "/ts", "mpegts")) &&
           ffmpeg(kVideo + kSound + QStringList{"-t", "6"} + kX264 + kAac + hlsArgs(root + "/fmp4", "fmp4")) &&
           ffmpeg(kVideo + QStringList{"-t", "6", "-an"} + kX264 + hlsArgs(root + "/vid", "fmp4")) &&
           ffmpeg(kSound + QStringList{"-t", "6", "-vn"} + kAac + hlsArgs(root + "/aud", "mpegts"));
}

// What ffprobe reads of a file: its duration and the kinds of its streams.
struct Probe {
    double duration = -1;
    std::vector<std::string> streams;
};
Probe probe(const std::string& file) {
    Probe out;
    QProcess p;
    p.start(QString::fromLatin1(kFfprobe), {"-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of",
                                            "default=nw=1", QString::fromStdString(file)});
    if (!p.waitForFinished(30000)) return out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("codec_type=")) out.streams.push_back(line.mid(11).trimmed().toStdString());
        if (line.startsWith("duration=")) out.duration = line.mid(9).trimmed().toDouble();
    }
    return out;
}

// Decodes every frame: a file that does not decode whole says so on standard error.
bool decodesWhole(const std::string& file) {
    QProcess p;
    p.start(QString::fromLatin1(kFfmpeg), {"-v", "error", "-xerror", "-i", QString::fromStdString(file), "-f", "null", "-"});
    return p.waitForFinished(60000) && p.exitCode() == 0 && p.readAllStandardError().trimmed().isEmpty();
}

// The tools as a first fetch would leave them: ffmpeg as itself; yt-dlp as a
// script that hands over to Debian's with the arguments it was given (keeping
// the person's settings and cache out is the driver's own work), padded past
// the size a tool must have.
bool installRealTools(qx::test::VideoRig& rig) {
    if (!qx::sim::installPadded(kFfmpeg, rig.ffmpeg())) return false;
    {
        std::ofstream w(rig.ytDlp(), std::ios::trunc);
        w << "#!/bin/sh\nexec " << kYtDlp << " \"$@\"\n";
        const std::string pad(100, '#');
        for (int i = 0; i < 12000; ++i) w << pad << "\n";
        if (!w) return false;
    }
    QFile::setPermissions(QString::fromStdString(rig.ytDlp()),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return qx::keepChecksum(rig.ytDlp(), qx::sha256OfFile(rig.ytDlp())) &&
           qx::keepChecksum(rig.ffmpeg(), qx::sha256OfFile(rig.ffmpeg()));
}

// Every process of the group (the tool and what it started).
std::vector<long> processesOfGroup(long group) {
    std::vector<long> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        const long pid = std::strtol(e->d_name, nullptr, 10);
        if (pid <= 0) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const auto close = s.lastIndexOf(')');
        const QList<QByteArray> f = s.mid(close + 2).split(' ');  // state ppid pgrp ...
        if (f.size() > 2 && f[0] != "Z" && f[2].toLong() == group) out.push_back(pid);
    }
    closedir(proc);
    return out;
}

// A running child of parent whose command line holds text.
long childWith(long parent, const std::string& text) {
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    long found = 0;
    while (dirent* e = readdir(proc)) {
        const long pid = std::strtol(e->d_name, nullptr, 10);
        if (pid <= 0 || found) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 2 || f[1].toLong() != parent) continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().replace('\0', ' ').contains(text.c_str())) found = pid;
    }
    closedir(proc);
    return found;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const QString& f : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden))
        out.push_back(f.toStdString());
    return out;
}

const char* const kSplitMaster =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,AUTOSELECT=YES,URI=\"aud/media.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.42e00a,mp4a.40.2\",AUDIO=\"aud\"\n"
    "vid/media.m3u8\n";

class RealToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!toolsPresent()) return;
        // Loopback only: no proxy of the machine's may stand between the tools and the fixture.
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
        gMedia = new QTemporaryDir();
        ASSERT_TRUE(makeMedia());
    }
    static void TearDownTestSuite() {
        delete gMedia;
        gMedia = nullptr;
    }
    void SetUp() override {
        if (!toolsPresent())
            GTEST_SKIP() << "the real tools are not installed (" << kYtDlp << ", " << kFfmpeg << ", " << kFfprobe
                         << ": Debian packages yt-dlp and ffmpeg)";
        ASSERT_TRUE(installRealTools(rig));
        QDir().mkpath(QString::fromStdString(rig.folders.downloads));
        serve();
    }
    void serveSet(const std::string& folder, const std::string& set, int delayMs = 0) {
        const QDir dir(QString::fromStdString(media(set)));
        for (const QString& f : dir.entryList(QDir::Files)) {
            const std::string path = folder + f.toStdString();
            const std::string file = dir.filePath(f).toStdString();
            rig.server.route(path, [file, delayMs](const FixtureRequest&) {
                FixtureReply r = FixtureReply::bytes(qx::test::readFile(file));
                if (file.size() > 5 && file.substr(file.size() - 5) == ".m3u8")
                    r.headers = {{"Content-Type", "application/vnd.apple.mpegurl"}};
                else
                    r.delayMs = delayMs;
                return r;
            });
        }
    }
    void serve() {
        rig.server.route("/watch", [](const FixtureRequest&) {
            return FixtureReply::text(200, "<html><head><title>Nothing</title></head><body>no video</body></html>",
                                      "text/html");
        });
        rig.server.route("/video.html", [](const FixtureRequest&) {
            return FixtureReply::text(
                200, "<html><head><title>A clip</title></head><body><video src=\"/v/clip.mp4\"></video></body></html>",
                "text/html");
        });
        const std::string clip = qx::test::readFile(media("clip.mp4"));
        rig.server.route("/v/clip.mp4", [clip](const FixtureRequest&) { return FixtureReply::bytes(clip, "video/mp4"); });
        const std::string webm = qx::test::readFile(media("clip.webm"));
        rig.server.route("/slow/clip.webm", [webm](const FixtureRequest&) {
            FixtureReply r = FixtureReply::bytes(webm, "video/webm");
            r.bytesPerSecond = 20'000;
            return r;
        });
        rig.server.route("/slow.html", [](const FixtureRequest&) {
            return FixtureReply::text(
                200, "<html><head><title>Slow</title></head><body><video src=\"/slow/clip.webm\"></video></body></html>",
                "text/html");
        });
        // ffmpeg (which asks for stream metadata) gets a whole MP4 too small to
        // count; anyone else the clip.
        const std::string tiny = qx::test::readFile(media("tiny.mp4"));
        rig.server.route("/first-small/clip.mp4", [clip, tiny](const FixtureRequest& q) {
            return FixtureReply::bytes(q.header("icy-metadata").empty() ? clip : tiny, "video/mp4");
        });
        rig.server.route("/drop/clip.mp4", [clip](const FixtureRequest&) {
            FixtureReply r = FixtureReply::bytes(clip, "video/mp4");
            r.dropAfter = static_cast<std::int64_t>(clip.size() / 2);
            return r;
        });
        serveSet("/ts/", "ts");
        serveSet("/fmp4/", "fmp4");
        serveSet("/split/vid/", "vid", 150);
        serveSet("/split/aud/", "aud", 150);
        rig.server.route("/split/master.m3u8", [](const FixtureRequest&) {
            return FixtureReply::text(200, kSplitMaster, "application/vnd.apple.mpegurl");
        });
    }
    qx::test::VideoRig rig;
};

// Each way a page hands over its video, through the whole chain.
TEST_F(RealToolsTest, EachKindOfVideoBecomesOneWholeMp4) {
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> media;
        const char* step;  // the chain's line of the step that made it
        double seconds;
    };
    const Case cases[] = {
        {"direct MP4", "/watch", {"/v/clip.mp4"}, "direct-ffmpeg ok", 5},
        {"video element", "/video.html", {}, "ytdlp ok=true", 5},
        {"HLS in TS segments", "/watch", {"/ts/media.m3u8"}, "playlistHls ok=true", 6},
        {"HLS in fMP4 segments", "/watch", {"/fmp4/media.m3u8"}, "playlistHls ok=true", 6},
        {"master with separate audio", "/watch", {"/split/master.m3u8"}, "playlistHls ok=true", 6},
    };
    for (const auto& c : cases) {
        rig.diag.clear();
        auto vd = rig.make();
        std::vector<std::string> urls;
        for (const auto& m : c.media) urls.push_back(rig.url(m));
        auto task = runDownload(*vd, rig.url(c.page), urls, "Clip", "", "", {}, {}, 120000);
        ASSERT_TRUE(task) << c.name;
        ASSERT_EQ(task->status, VdStatus::done) << c.name << ": " << task->statusText;
        ASSERT_TRUE(task->outPath) << c.name;
        const auto steps = rig.steps();
        EXPECT_FALSE(steps.empty() || steps.back() != c.step) << c.name << ": " << (steps.empty() ? "" : steps.back());
        const Probe p = probe(*task->outPath);
        EXPECT_NEAR(p.duration, c.seconds, 1.0) << c.name;
        EXPECT_EQ(std::set<std::string>(p.streams.begin(), p.streams.end()), (std::set<std::string>{"video", "audio"}))
            << c.name;
        EXPECT_TRUE(decodesWhole(*task->outPath)) << c.name;
        // Only the result is left in the folder.
        EXPECT_EQ(filesIn(rig.folders.downloads), (std::vector<std::string>{"Clip.mp4"})) << c.name;
        QFile::remove(QString::fromStdString(*task->outPath));
    }
}

// The server drops the connection halfway through an MP4 whose index is at the
// front: ffmpeg exits 0 with a part of it, which is no result; nothing stays.
TEST_F(RealToolsTest, AConnectionDroppedHalfwayIsNoResult) {
    auto vd = rig.make();
    auto task = runDownload(*vd, rig.url("/watch"), {rig.url("/drop/clip.mp4")}, "Drop", "", "", {}, {}, 180000);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status, VdStatus::error);
    EXPECT_EQ(task->statusText, "Trang này chưa tải được");
    EXPECT_FALSE(task->outPath);
    EXPECT_TRUE(rig.saw("ffmpeg input broke off")) << "ffmpeg's own words were read";
    EXPECT_EQ(filesIn(rig.folders.downloads), std::vector<std::string>{});
}

// yt-dlp hands a stream it cannot read itself to its own ffmpeg; a cancel then
// ends both, and nothing of the task stays in the folder.
TEST_F(RealToolsTest, CancelEndsYtDlpAndItsOwnFfmpeg) {
    // A key method yt-dlp leaves to ffmpeg; slow segments keep ffmpeg busy.
    std::string list = qx::test::readFile(media("ts/media.m3u8"));
    list.insert(list.find("#EXTINF"), "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"key.bin\",KEYFORMAT=\"identity\"\n");
    rig.server.route("/live/media.m3u8", [list](const FixtureRequest&) {
        return FixtureReply::text(200, list, "application/vnd.apple.mpegurl");
    });
    rig.server.route("/live/key.bin", [](const FixtureRequest&) { return FixtureReply::bytes(std::string(16, 'k')); });
    for (int i = 0; i < 6; ++i) {
        const std::string seg = qx::test::readFile(media("ts/seg" + std::to_string(i) + ".ts"));
        rig.server.route("/live/seg" + std::to_string(i) + ".ts", [seg](const FixtureRequest&) {
            FixtureReply r = FixtureReply::bytes(seg, "video/mp2t");
            r.bytesPerSecond = 2000;
            return r;
        });
    }
    auto vd = rig.make();
    bool ended = false;
    struct Drive {
        static qx::Task<void> run(VideoDownloader* vd, std::string page, bool* ended) {
            auto t = vd->download("", "", page, page, "Live", "QxTest/1.0", {}, qx::PageFetch(), qx::PageFetch());
            co_await t;
            *ended = true;
        }
    };
    qx::spawn(Drive::run(vd.get(), rig.url("/live/media.m3u8"), &ended));
    long tool = 0;
    long child = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (vd->tasks().empty() || !vd->tasks().front()->process) return false;
            tool = vd->tasks().front()->process->pid();
            child = childWith(tool, "/live/media.m3u8");
            return child != 0;
        },
        60000))
        << "yt-dlp started no ffmpeg of its own";
    vd->cancel(vd->tasks().front());
    ASSERT_TRUE(spinUntil([&] { return ended; }, 30000));
    EXPECT_EQ(vd->tasks().front()->statusText, "Đã huỷ");
    EXPECT_TRUE(spinUntil([&] { return processesOfGroup(tool).empty(); }, 10000))
        << processesOfGroup(tool).size() << " process(es) of the task outlived the cancel";
    EXPECT_TRUE(spinUntil([&] { return filesIn(rig.folders.downloads).empty(); }, 5000))
        << filesIn(rig.folders.downloads).front();
}

// yt-dlp downloads the video and then the sound of the split master, slowly:
// the task's bar only goes forward.
TEST_F(RealToolsTest, ProgressOverTwoStreamsNeverFalls) {
    auto vd = rig.make();
    std::vector<double> seen;
    vd->changed().connect([&] {
        if (!vd->tasks().empty()) seen.push_back(vd->tasks().front()->progress);
    });
    auto task = runDownload(*vd, rig.url("/split/master.m3u8"), {}, "Split", "", "", {}, {}, 120000);
    ASSERT_TRUE(task);
    ASSERT_EQ(task->status, VdStatus::done) << task->statusText;
    EXPECT_EQ(rig.steps().back(), "ytdlp ok=true");
    const Probe p = probe(*task->outPath);
    EXPECT_EQ(std::set<std::string>(p.streams.begin(), p.streams.end()), (std::set<std::string>{"video", "audio"}));
    std::vector<double> fractions;
    for (double v : seen)
        if (v > 0 && v < 1) fractions.push_back(v);
    EXPECT_GE(fractions.size(), 4u) << "the throttled streams reported their progress";
    for (std::size_t i = 1; i < fractions.size(); ++i)
        EXPECT_GE(fractions[i], fractions[i - 1]) << "fell at #" << i << " from " << fractions[i - 1];
}

// Two tasks at once whose names share a beginning: "Trailer" (a WebM, slowly)
// is still loading when "Trailer 2" (an MP4) is done. Each ends with its own
// file, and both stay.
TEST_F(RealToolsTest, TwoTasksWhoseNamesShareABeginningKeepTheirOwnFiles) {
    auto vd = rig.make();
    bool slow = false;
    bool fast = false;
    struct Drive {
        static qx::Task<void> run(VideoDownloader* vd, std::string page, std::string title, bool* ended) {
            auto t = vd->download("", "", page, page, title, "QxTest/1.0", {}, qx::PageFetch(), qx::PageFetch());
            co_await t;
            *ended = true;
        }
    };
    qx::spawn(Drive::run(vd.get(), rig.url("/slow.html"), "Trailer", &slow));
    ASSERT_TRUE(spinUntil([&] { return !vd->tasks().empty() && vd->tasks().front()->process; }, 60000));
    qx::spawn(Drive::run(vd.get(), rig.url("/video.html"), "Trailer 2", &fast));
    ASSERT_TRUE(spinUntil([&] { return fast; }, 120000));
    ASSERT_FALSE(slow) << "the WebM came before the MP4";
    ASSERT_TRUE(spinUntil([&] { return slow; }, 120000));
    std::map<std::string, VideoDownloader::TaskPtr> byTitle;
    for (const auto& t : vd->tasks()) byTitle[t->title] = t;
    const std::pair<const char*, const char*> expected[] = {{"Trailer", "Trailer.webm"}, {"Trailer 2", "Trailer 2.mp4"}};
    for (const auto& [title, file] : expected) {
        const auto& t = byTitle[title];
        ASSERT_TRUE(t) << title;
        ASSERT_EQ(t->status, VdStatus::done) << title << ": " << t->statusText;
        EXPECT_EQ(t->outPath, std::optional<std::string>(rig.out(file))) << title;
        EXPECT_TRUE(decodesWhole(rig.out(file))) << title;
    }
    EXPECT_EQ(filesIn(rig.folders.downloads), (std::vector<std::string>{"Trailer 2.mp4", "Trailer.webm"}));
}

// A yt-dlp.conf of the person's would download nothing, add files of its own
// and put the parts elsewhere: yt-dlp does not read it.
TEST_F(RealToolsTest, APersonsYtDlpConfigIsNotRead) {
    QTemporaryDir home;
    const QString elsewhere = home.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    QDir().mkpath(home.filePath("config/yt-dlp"));
    {
        std::ofstream conf(home.filePath("config/yt-dlp/config").toStdString());
        conf << "--skip-download\n--write-info-json\n--paths \"temp:" << elsewhere.toStdString() << "\"\n";
    }
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    auto vd = rig.make();
    auto task = runDownload(*vd, rig.url("/video.html"), {}, "Clip", "", "", {}, {}, 120000);
    if (saved.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", saved);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status, VdStatus::done) << task->statusText;
    EXPECT_EQ(rig.steps().back(), "ytdlp ok=true");
    EXPECT_EQ(filesIn(rig.folders.downloads), (std::vector<std::string>{"Clip.mp4"}));
    EXPECT_EQ(filesIn(elsewhere.toStdString()), std::vector<std::string>{});
}

// ffmpeg's copy is a whole MP4 too small to count; yt-dlp, next on the same
// address, must fetch the video itself rather than find that file "already
// downloaded" and be done with it.
TEST_F(RealToolsTest, ASmallFailedCopyIsNotTakenByYtDlpNext) {
    auto vd = rig.make();
    auto task = runDownload(*vd, rig.url("/watch"), {rig.url("/first-small/clip.mp4")}, "Clip", "", "", {}, {}, 120000);
    ASSERT_TRUE(task);
    ASSERT_EQ(task->status, VdStatus::done) << task->statusText;
    EXPECT_EQ(rig.steps().back(), "direct-ytdlp ok");
    EXPECT_NEAR(probe(*task->outPath).duration, 5, 1.0);
    EXPECT_EQ(filesIn(rig.folders.downloads), (std::vector<std::string>{"Clip.mp4"}));
}

}  // namespace
