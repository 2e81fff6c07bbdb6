// The autostart task read back under wine through the real process runner: the
// system's schtasks writes a pipe in the console's (OEM) code page, so a
// program path with letters outside ASCII is read as written only when the
// runner decodes that code page, not the ANSI one.
#include "app/core/desktop/WinAutostart.h"
#include "base/async/QtClock.h"
#include "platform/ports/SystemTools.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "tests/win/support/CodePageText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using namespace qx;

using qx::wintest::inCodePage;
using qx::wintest::ownFolder;

TEST(AutostartQuery, TaskCommandWithLettersOutsideAsciiIsThisProgram) {
    static int argc = 1;
    static char name[] = "win_autostart_query_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const std::wstring exe = L"C:\\Programme \u00E9t\u00E9\\Caf\u00E9 \u00FC\\quorvex_app.exe";
    const auto oem = inCodePage(exe, GetOEMCP());
    const auto ansi = inCodePage(exe, GetACP());
    ASSERT_TRUE(oem) << "OEM code page " << GetOEMCP();
    ASSERT_TRUE(ansi && *ansi != *oem) << "the two code pages agree here: nothing to show";

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path root = fs::path(temp) / (L"qx query " + std::to_wstring(GetCurrentProcessId()));
    const fs::path system = root / L"System32", control = root / L"fake-control";
    fs::create_directories(system);
    fs::create_directories(control);
    fs::copy_file(ownFolder() / L"qx_faketool.exe", system / L"schtasks.exe");
    std::string command;
    for (char c : *oem) command += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::ofstream(control / L"schtasks.conf", std::ios::binary)
        << "/query.stdout=<?xml version=\"1.0\" encoding=\"UTF-16\"?>\\r\\n<Task><Actions><Exec><Command>" << command
        << "</Command></Exec></Actions></Task>\\r\\n\n";
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", control.c_str());
    setSystemFolderForTests(win::narrow(system.wstring()));

    QtClock clock;
    win::Win32Launcher launcher;
    WinProcessRunner runner(launcher, WinProcessRunner::loopPoster(), clock);
    WinAutostart autostart(runner, {win::narrow(exe), "DESK\\jo", win::narrow(root.wstring())}, clock);
    const bool enabled = QCoro::waitFor(autostart.isEnabled());

    setSystemFolderForTests("");
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);

    EXPECT_TRUE(enabled);
}
