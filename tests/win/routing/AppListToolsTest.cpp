// The running-program list under wine through the real process runner: a fake
// PowerShell in a stand-in system folder answers in the ANSI code page, as the
// real one does through a pipe, and names with letters outside ASCII come out
// as the same letters in UTF-8.
#include "app/core/routing/AppList.h"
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

TEST(AppListTools, NamesOutsideAsciiComeBackAsTheSameLetters) {
    static int argc = 1;
    static char name[] = "win_app_list_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // Vietnamese letters where the code page has them, else Western European ones.
    std::wstring program, folder;
    std::optional<std::string> line;
    for (const auto& [p, f] : {std::pair<std::wstring, std::wstring>{L"\u0110\u1EE9c Anh", L"Ch\u01B0\u01A1ng tr\u00ECnh"},
                               {L"Caf\u00E9 Ma\u00F1ana", L"Programme \u00E9t\u00E9"}}) {
        line = inCodePage(p + L".exe|C:\\" + f + L"\\" + p + L".exe\r\n", CP_ACP);
        if (line) {
            program = p;
            folder = f;
            break;
        }
    }
    ASSERT_TRUE(line) << "code page " << GetACP();
    ASSERT_EQ(line->find('\n'), line->size() - 1);

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path root = fs::path(temp) / (L"qx \u0110\u1EE9c " + std::to_wstring(GetCurrentProcessId()));
    const fs::path system = root / L"System32", control = root / L"fake-control";
    fs::create_directories(system / L"WindowsPowerShell" / L"v1.0");
    fs::create_directories(control);
    fs::copy_file(ownFolder() / L"qx_faketool.exe", system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
    // The script takes its value byte for byte but for its escapes (\\, \r, \n).
    std::string value;
    for (char c : *line) value += c == '\\' ? "\\\\" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    std::ofstream(control / L"powershell.conf", std::ios::binary)
        << "stdout=" << value << "notepad.exe|C:\\\\Windows\\\\notepad.exe\\r\\n\n";
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", control.c_str());
    setSystemFolderForTests(win::narrow(system.wstring()));

    QtClock clock;
    win::Win32Launcher launcher;
    WinProcessRunner runner(launcher, WinProcessRunner::loopPoster(), clock);
    const ProcessResult raw = QCoro::waitFor(runner.run(appListSpec()));
    const auto apps = QCoro::waitFor(winLietKeApp(runner));

    setSystemFolderForTests("");
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);

    ASSERT_TRUE(raw.started) << raw.error;
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    const std::string exe = win::narrow(program + L".exe");
    EXPECT_EQ(raw.out, win::narrow(program + L".exe|C:\\" + folder + L"\\" + program +
                                   L".exe\r\nnotepad.exe|C:\\Windows\\notepad.exe\r\n"));
    ASSERT_EQ(apps.size(), 1u) << raw.out;
    EXPECT_EQ(apps[0].name, exe);
    EXPECT_EQ(apps[0].path, win::narrow(L"C:\\" + folder + L"\\" + program + L".exe"));
}
