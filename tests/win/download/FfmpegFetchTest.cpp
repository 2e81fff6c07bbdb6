// ffmpeg fetched as Windows does it, under wine, for a person whose profile has
// a letter the ANSI code page lacks ("Nguyễn"): the build's archive and its
// checksum list from a loopback host, and a stand-in tar that reads its
// arguments in that code page as Windows' tar.exe does. It runs in the tools
// folder with relative names, so the archive unpacks and the task goes on.
#include "app/core/download/VideoDownloader.h"
#include "app/core/download/VideoTools.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "sim/fakemedia/FakeMediaTools.h"
#include "sim/faketool/StoredZip.h"
#include "tests/core/download/DownloadTestSupport.h"
#include "tests/core/tunnel/LoopbackHttp.h"
#include "tests/win/support/CodePageText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kArchive = "ffmpeg-master-latest-win64-gpl.zip";

std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

qx::Task<void> downloadInBackground(qx::VideoDownloader* vd, bool* done) {
    co_await vd->download("", "", "https://www.site.test/watch", "https://www.site.test/watch", "Clip", "", {},
                          qx::PageFetch(), qx::PageFetch());
    *done = true;
}

TEST(FfmpegUnderWine, UnpacksInAProfileOutsideTheAnsiCodePage) {
    static int argc = 1;
    static char name[] = "win_download_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // kept for the whole run

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path root = fs::path(tmp.path().toStdWString());
    const fs::path profile = root / L"Users" / L"Nguy\u1EC5n";
    ASSERT_FALSE(qx::wintest::inCodePage(profile.wstring(), CP_ACP)) << "ANSI code page " << GetACP() << " has every letter";
    qx::DownloadFolders folders;
    folders.appSupport = qx::win::narrow((profile / L"AppData" / L"Roaming" / L"Quorvex").wstring());
    folders.downloads = qx::win::narrow((profile / L"Documents" / L"Downloads").wstring());
    folders.temp = qx::win::narrow((profile / L"AppData" / L"Local" / L"Temp").wstring());
    fs::create_directories(profile / L"AppData" / L"Local" / L"Temp");
    const std::string tools = folders.appSupport + "\\tools";
    const std::string fake = qx::win::narrow((qx::wintest::ownFolder() / L"qx_fake_mediatool.exe").wstring());
    ASSERT_TRUE(qx::sim::installPadded(fake, tools + "\\yt-dlp.exe"));
    ASSERT_TRUE(qx::keepChecksum(tools + "\\yt-dlp.exe", qx::sha256OfFile(tools + "\\yt-dlp.exe")));
    ASSERT_TRUE(qx::sim::scriptTool(tools + "\\yt-dlp.exe", {"ext=mp4"}));

    // The build's archive holds ffmpeg.exe a few folders down (the fake tool, padded past a tool's size).
    const std::string staged = qx::win::narrow((root / L"stage-ffmpeg.exe").wstring());
    ASSERT_TRUE(qx::sim::installPadded(fake, staged));
    const std::string inner = qx::test::readFile(staged);
    const std::string archive = qx::fake::storedZip({{"ffmpeg-master-latest-win64-gpl/bin/ffmpeg.exe", inner}});
    qx::test::LoopbackHttp host([&](const std::string& path) {
        if (path == "/latest/" + kArchive) return qx::test::LoopbackReply{200, archive};
        if (path == "/latest/checksums.sha256") return qx::test::LoopbackReply{200, sha256(archive) + "  " + kArchive + "\n"};
        return qx::test::LoopbackReply{404, "Not Found"};
    });
    ASSERT_TRUE(host.isListening());

    const fs::path system = root / L"System32", control = root / L"fake-control";
    fs::create_directories(system);
    fs::create_directories(control);
    fs::copy_file(qx::wintest::ownFolder() / L"qx_faketool.exe", system / L"tar.exe");
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", control.c_str());

    qx::win::Win32Launcher launcher;
    qx::WinProcessRunner runner{launcher, qx::WinProcessRunner::loopPoster()};
    qx::VideoDownloader::Deps d;
    d.runner = &runner;
    d.folders = folders;
    d.tools = qx::ToolSources{};
    d.tools->ffmpegUrl = host.url() + "latest/" + kArchive;
    d.tarPath = qx::win::narrow((system / L"tar.exe").wstring());
    std::vector<std::string> diag;
    d.diag = [&](const std::string& line) { diag.push_back(line); };
    qx::VideoDownloader vd(d);
    bool done = false;
    qx::spawn(downloadInBackground(&vd, &done));
    const bool ended = qx::test::spinUntil([&] { return done; }, 60000);
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", nullptr);
    ASSERT_TRUE(ended);

    std::string lines;
    for (const auto& l : diag) lines += l + "\n";
    const auto task = vd.tasks().front();
    EXPECT_EQ(task->status, qx::VdStatus::done) << task->statusText << "\n" << lines;
    EXPECT_EQ(qx::sha256OfFile(tools + "\\ffmpeg.exe"), sha256(inner));
    const std::string calls = qx::wintest::fileBytes(control / L"calls.jsonl");
    EXPECT_NE(calls.find("\"tool\":\"tar\",\"args\":[\"-xf\",\"ff.zip\",\"-C\",\"ffx\"]"), std::string::npos) << calls;
    for (const char* left : {"ff.zip", "ffx"})
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(tools + "\\" + left))) << left;
}

}  // namespace
