// An update applied under wine through the real process runner, installed in a
// folder whose name holds letters outside the ANSI code page: a stand-in tar
// that reads its arguments in that code page, as Windows' tar.exe does, lists
// and unpacks the archive (it runs in the work folder with relative names), and
// the installer is handed over (a stand-in wscript).
#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/UpdateStatement.h"
#include "app/core/desktop/WinUpdater.h"
#include "base/async/QtClock.h"
#include "platform/ports/SystemTools.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "sim/faketool/StoredZip.h"
#include "tests/win/support/CodePageText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace qx;

using qx::wintest::fileBytes;
using qx::wintest::inCodePage;
using qx::wintest::ownFolder;

namespace {

fs::path fromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// The archive from memory; a download writes it to the file as the real one does.
class ArchiveHttp final : public UpdateHttp {
public:
    explicit ArchiveHttp(std::string archive) : archive_(std::move(archive)) {}
    Task<UpdateAnswer> get(std::string, std::int64_t) override { co_return UpdateAnswer{}; }
    Task<DownloadResult> download(std::string, std::string path, std::int64_t, std::int64_t, std::int64_t,
                                  std::function<void(double)>) override {
        std::ofstream(fromUtf8(path), std::ios::binary) << archive_;
        co_return DownloadResult{200, static_cast<std::int64_t>(archive_.size()), -1};
    }

private:
    std::string archive_;
};

Task<void> nothing() { co_return; }

// The error apply raised, or "" when it handed over.
Task<std::string> applied(UpdaterDeps deps, UpdateInfo offer) {
    std::string error;
    try {
        WinUpdater updater(std::move(deps));
        co_await updater.apply(std::move(offer), [](double) {});
    } catch (const std::exception& e) {
        error = e.what();
    }
    co_return error;
}

}  // namespace

TEST(UpdaterTar, AnInstallFolderOutsideTheAnsiCodePageUnpacksAndHandsOver) {
    static int argc = 1;
    static char name[] = "win_updater_tar_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path root = fs::path(temp) / (L"qx tar " + std::to_wstring(GetCurrentProcessId()));
    const fs::path install = root / L"Ch\u01B0\u01A1ng tr\u00ECnh" / L"Quorvex \u0110\u1EE9c";
    ASSERT_FALSE(inCodePage(install.wstring(), CP_ACP)) << "ANSI code page " << GetACP() << " has every letter";
    fs::remove_all(root);  // a run before may have left it (process ids come again)
    const fs::path system = root / L"System32", control = root / L"fake-control";
    fs::create_directories(install);
    fs::create_directories(system);
    fs::create_directories(control);
    fs::copy_file(ownFolder() / L"qx_faketool.exe", system / L"tar.exe");
    fs::copy_file(ownFolder() / L"qx_faketool.exe", system / L"wscript.exe");
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", control.c_str());
    setSystemFolderForTests(win::narrow(system.wstring()));

    const std::vector<std::pair<std::string, std::string>> files{{"quorvex_app.exe", "the new program\n"},
                                                                 {"data/version.txt", "0.0.40\n"}};
    const std::string archive = fake::storedZip(files);
    UpdateStatement statement{"0.0.40", sha256(archive), archive.size(), {}};
    for (const auto& [path, bytes] : files) statement.files.push_back({path, sha256(bytes), bytes.size()});
    const UpdateKeyPair keys = makeUpdateKeyPair();
    const UpdateInfo offer{"0.0.40", "https://dl.quorvex.test/quorvex-win-0.0.40.zip", false, statement.text(),
                           signStatement(statement.text(), keys.secretKey)};

    QtClock clock;
    win::Win32Launcher launcher;
    WinProcessRunner runner(launcher, WinProcessRunner::loopPoster(), clock);
    ArchiveHttp http(archive);
    int exitCode = -99;
    UpdaterDeps d;
    d.http = &http;
    d.runner = &runner;
    d.clock = &clock;
    d.webHost = "quorvex.test";
    d.publicKey = keys.publicKey;
    d.currentVersion = "0.0.36";
    d.executable = win::narrow((install / L"quorvex_app.exe").wstring());
    d.workRoot = win::narrow(install.wstring());
    d.processId = GetCurrentProcessId();
    d.flushTelemetry = [] { return nothing(); };
    d.leaveTray = [] { return nothing(); };
    d.exitProcess = [&](int code) { exitCode = code; };
    const std::string error = QCoro::waitFor(applied(std::move(d), offer));

    const std::string calls = fileBytes(control / L"calls.jsonl");
    fs::path unpacked;
    for (const auto& entry : fs::directory_iterator(install))
        if (entry.path().filename().wstring().rfind(L"qxupdate-", 0) == 0) unpacked = entry.path() / L"qxupdate";
    const std::string program = unpacked.empty() ? "" : fileBytes(unpacked / L"quorvex_app.exe");
    const std::string version = unpacked.empty() ? "" : fileBytes(unpacked / L"data" / L"version.txt");

    setSystemFolderForTests("");
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);

    EXPECT_EQ(error, "");
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(calls.find("\"tool\":\"tar\",\"args\":[\"-tf\",\"qxupdate.zip\"]"), std::string::npos) << calls;
    EXPECT_NE(calls.find("\"tool\":\"tar\",\"args\":[\"-xf\",\"qxupdate.zip\",\"-C\",\"qxupdate\"]"), std::string::npos)
        << calls;
    EXPECT_NE(calls.find("\"tool\":\"wscript\""), std::string::npos) << calls;
    EXPECT_EQ(program, "the new program\n");
    EXPECT_EQ(version, "0.0.40\n");
}
