// The video downloader's tools as Windows runs them, under wine: the fake yt-dlp
// and ffmpeg (padded past a tool's size, checksums kept as a fetch keeps them)
// started by the Win32 launcher. yt-dlp's lines in UTF-8 whatever the code page,
// two names that share a beginning, the tools' temporary folder inside the
// task's, and a cancel that ends the whole tree the tool started.
#include "app/core/download/VideoDownloader.h"
#include "app/core/download/VideoTools.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "sim/fakemedia/FakeMediaTools.h"
#include "tests/core/download/DownloadTestSupport.h"
#include "tests/win/support/CodePageText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qx::VdStatus;
using qx::VideoDownloader;
using qx::sim::scriptTool;
using qx::sim::toolCalls;
using qx::test::spinUntil;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "win_download_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> out;
    for (const QString& f : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden))
        out.insert(f.toStdString());
    return out;
}

std::vector<DWORD> pidsOf(const std::string& tool) {
    std::vector<DWORD> out;
    std::ifstream in(tool + ".pids");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(static_cast<DWORD>(std::stoul(line)));
    return out;
}

// True when the process has ended (or was never there), waiting up to maxMs.
bool ended(DWORD pid, DWORD maxMs) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    const bool gone = WaitForSingleObject(h, maxMs) == WAIT_OBJECT_0;
    CloseHandle(h);
    return gone;
}

// What one-file bundles unpacked into the system's temporary folder.
QStringList unpackedInSystemTemp() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return QDir(QString::fromStdWString(temp)).entryList({QStringLiteral("_MEI*")}, QDir::Dirs);
}

qx::Task<void> downloadInBackground(VideoDownloader* vd, std::string title, bool* done) {
    co_await vd->download("", "", "https://www.site.test/watch", "https://www.site.test/watch", std::move(title), "",
                          {}, qx::PageFetch(), qx::PageFetch());
    *done = true;
}

VideoDownloader::TaskPtr taskTitled(VideoDownloader& vd, const std::string& title) {
    for (const auto& t : vd.tasks())
        if (t->title == title) return t;
    return nullptr;
}

class VideoToolsUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(tmp.isValid());
        folders.downloads = QDir::toNativeSeparators(tmp.filePath("Downloads")).toStdString();
        folders.appSupport = QDir::toNativeSeparators(tmp.filePath("AppData\\Quorvex")).toStdString();
        folders.temp = QDir::toNativeSeparators(tmp.filePath("Temp")).toStdString();
        QDir().mkpath(QString::fromStdString(folders.temp));
        const std::string fake = qx::win::narrow((qx::wintest::ownFolder() / L"qx_fake_mediatool.exe").wstring());
        for (const std::string& tool : {ytDlp(), ffmpeg()}) {
            ASSERT_TRUE(qx::sim::installPadded(fake, tool)) << tool;
            ASSERT_TRUE(qx::keepChecksum(tool, qx::sha256OfFile(tool)));
        }
    }

    std::string tools() const { return folders.appSupport + "\\tools"; }
    std::string ytDlp() const { return tools() + "\\yt-dlp.exe"; }
    std::string ffmpeg() const { return tools() + "\\ffmpeg.exe"; }
    std::string out(const std::string& name) const { return folders.downloads + "\\" + name; }
    std::string taskDir(int id) const { return folders.appSupport + "\\vtask_" + std::to_string(id); }

    std::unique_ptr<VideoDownloader> make() {
        VideoDownloader::Deps d;
        d.runner = &runner;
        d.folders = folders;
        d.tools = qx::ToolSources{};
        d.diag = [this](const std::string& line) { diag.push_back(line); };
        return std::make_unique<VideoDownloader>(d);
    }

    std::string diagText() const {
        std::ostringstream s;
        for (const auto& l : diag) s << l << "\n";
        return s.str();
    }

    QTemporaryDir tmp;
    qx::DownloadFolders folders;
    qx::win::Win32Launcher launcher;
    qx::WinProcessRunner runner{launcher, qx::WinProcessRunner::loopPoster()};
    std::vector<std::string> diag;
};

// yt-dlp's Destination line names a file with a letter no ANSI code page of
// the West has ("ệ"): read in that code page it would name no file at all.
TEST_F(VideoToolsUnderWine, TheToolsLinesAreReadAsUtf8) {
    ASSERT_FALSE(qx::wintest::inCodePage(L"\u1EC7", CP_ACP)) << "this code page has the letter: nothing to show";
    ASSERT_TRUE(scriptTool(ytDlp(), {"ext=webm"}));
    auto vd = make();
    bool done = false;
    qx::spawn(downloadInBackground(vd.get(), "Phim vi\xE1\xBB\x87t", &done));
    ASSERT_TRUE(spinUntil([&] { return done; }, 60000));
    const auto task = vd->tasks().front();
    EXPECT_EQ(task->status, VdStatus::done) << task->statusText << "\n" << diagText();
    EXPECT_EQ(task->outPath, std::optional<std::string>(out("Phim vi\xE1\xBB\x87t.webm")));
    const auto calls = toolCalls(ytDlp());
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string> head(calls[0].begin(), calls[0].begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"--ignore-config", "--no-cache-dir", "--encoding", "utf-8"}));
}

// "Trailer" is under way when "Trailer 2" starts and writes its streams: each
// result is its own name's file, and neither task's end removes the other's.
TEST_F(VideoToolsUnderWine, NamesThatShareABeginningKeepTheirOwnFiles) {
    ASSERT_TRUE(scriptTool(ytDlp(), {"ext@Trailer=webm", "wait_ms@Trailer=4000", "ext@Trailer 2=mp4",
                                     "wait_ms@Trailer 2=6000", "pieces@Trailer 2=f137.mp4,f140.m4a.part"}));
    auto vd = make();
    bool shorter = false;
    bool longer = false;
    qx::spawn(downloadInBackground(vd.get(), "Trailer", &shorter));
    ASSERT_TRUE(spinUntil([&] { return toolCalls(ytDlp()).size() == 1; }, 30000));
    qx::spawn(downloadInBackground(vd.get(), "Trailer 2", &longer));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(QString::fromStdString(out("Trailer 2.f137.mp4"))); }, 30000));
    ASSERT_FALSE(shorter) << "the first task ended before the second one's streams were there";
    ASSERT_TRUE(spinUntil([&] { return longer && shorter; }, 60000));
    const auto a = taskTitled(*vd, "Trailer");
    const auto b = taskTitled(*vd, "Trailer 2");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->status, VdStatus::done) << a->statusText;
    EXPECT_EQ(b->status, VdStatus::done) << b->statusText;
    EXPECT_EQ(a->outPath, std::optional<std::string>(out("Trailer.webm")));
    EXPECT_EQ(b->outPath, std::optional<std::string>(out("Trailer 2.mp4")));
    EXPECT_EQ(filesIn(folders.downloads), (std::set<std::string>{"Trailer 2.mp4", "Trailer.webm"}));
}

// What a one-file bundle unpacks into %TEMP% lands in the task's own folder, and
// goes with it when the task is cancelled.
TEST_F(VideoToolsUnderWine, ToolsGetTheirTemporaryFolderInsideTheTasks) {
    ASSERT_TRUE(scriptTool(ytDlp(), {"unpack=1", "hang=1"}));
    auto vd = make();
    bool done = false;
    qx::spawn(downloadInBackground(vd.get(), "Clip", &done));
    const std::string temp = taskDir(0) + "\\tmp";
    ASSERT_TRUE(spinUntil([&] { return QDir(QString::fromStdString(temp)).entryList({"_MEI*"}, QDir::Dirs).size() == 1; },
                          30000));
    EXPECT_EQ(qx::test::readFile(ytDlp() + ".env"), temp + "\x1f" + temp + "\x1f" + temp + "\n");
    vd->cancel(vd->tasks().front());
    ASSERT_TRUE(spinUntil([&] { return done; }, 30000));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(taskDir(0))));
    EXPECT_EQ(filesIn(folders.downloads), std::set<std::string>{});
}

// yt-dlp runs ffmpeg, which starts a child of its own; a cancel ends all three
// (the job the launcher put yt-dlp in), and nothing of the task is left.
TEST_F(VideoToolsUnderWine, CancelEndsTheToolsWholeTreeAndLeavesNothing) {
    ASSERT_TRUE(scriptTool(ytDlp(), {"run_ffmpeg=1", "pieces=f140.m4a.part", "unpack=1"}));
    ASSERT_TRUE(scriptTool(ffmpeg(), {"child=1", "hang=1"}));
    const QStringList unpackedBefore = unpackedInSystemTemp();
    auto vd = make();
    bool done = false;
    qx::spawn(downloadInBackground(vd.get(), "Clip", &done));
    // yt-dlp, ffmpeg and ffmpeg's child are running, and ffmpeg has written its piece.
    ASSERT_TRUE(spinUntil(
        [&] {
            return pidsOf(ytDlp()).size() == 1 && pidsOf(ffmpeg()).size() == 2 &&
                   QFileInfo::exists(QString::fromStdString(out("Clip.f1.mp4")));
        },
        30000));
    const std::vector<DWORD> ours = {pidsOf(ytDlp())[0], pidsOf(ffmpeg())[0], pidsOf(ffmpeg())[1]};
    for (DWORD pid : ours) ASSERT_FALSE(ended(pid, 0)) << pid;
    vd->cancel(vd->tasks().front());
    ASSERT_TRUE(spinUntil([&] { return done; }, 30000));
    for (DWORD pid : ours) EXPECT_TRUE(ended(pid, 5000)) << "still running: " << pid;
    EXPECT_NE(vd->tasks().front()->status, VdStatus::done);
    EXPECT_EQ(filesIn(folders.downloads), std::set<std::string>{});
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(taskDir(0))));
    const QStringList left = QDir(QString::fromStdString(folders.appSupport)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{"tools"});
    // Nor did the killed bundle leave its unpacked copy in the person's temporary folder.
    EXPECT_EQ(unpackedInSystemTemp(), unpackedBefore);
}

}  // namespace
