// The running-program list under wine through the real process runner: a fake
// PowerShell in a stand-in system folder writes as the real one does through a
// pipe, in the console's (OEM) code page unless the command sets its output
// encoding to UTF-8 first. Names with letters outside that page (Vietnamese,
// Greek, Chinese) come out as the same letters.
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

namespace fs = std::filesystem;
using namespace qx;

using qx::wintest::inCodePage;
using qx::wintest::ownFolder;

namespace {

const std::wstring kProgram = L"\u0110\u1EE9c \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u4E2D\u6587";
const std::wstring kFolder = L"C:\\Ch\u01B0\u01A1ng tr\u00ECnh\\\u0394\u03B5\u03BB\u03C6\u03BF\u03AF";

class AppListTools : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "win_app_list_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // kept for the whole run

        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"qx \u0110\u1EE9c " + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(root_);  // a run before may have left it (process ids come again)
        const fs::path system = root_ / L"System32", control = root_ / L"fake-control";
        fs::create_directories(system / L"WindowsPowerShell" / L"v1.0");
        fs::create_directories(control);
        fs::copy_file(ownFolder() / L"qx_faketool.exe", system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
        // The letters meant, in UTF-8; the fake writes them in the encoding the command leaves it.
        std::string value;
        for (char c : win::narrow(line())) value += c == '\\' ? "\\\\" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
        std::ofstream(control / L"powershell.conf", std::ios::binary)
            << "stdout=" << value << "notepad.exe|C:\\\\Windows\\\\notepad.exe\\r\\n\n";
        SetEnvironmentVariableW(L"QX_FAKE_CONTROL", control.c_str());
        setSystemFolderForTests(win::narrow(system.wstring()));
    }
    void TearDown() override {
        setSystemFolderForTests("");
        SetEnvironmentVariableW(L"QX_FAKE_CONTROL", nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static std::wstring line() { return kProgram + L".exe|" + kFolder + L"\\" + kProgram + L".exe\r\n"; }

    fs::path root_;
};

}  // namespace

TEST_F(AppListTools, NamesOutsideTheConsoleCodePageComeBackAsTheSameLetters) {
    ASSERT_FALSE(inCodePage(line(), GetOEMCP())) << "OEM code page " << GetOEMCP() << " has every letter: nothing to show";
    QtClock clock;
    win::Win32Launcher launcher;
    WinProcessRunner runner(launcher, WinProcessRunner::loopPoster(), clock);
    const ProcessResult raw = QCoro::waitFor(runner.run(appListSpec()));
    const auto apps = QCoro::waitFor(winLietKeApp(runner));

    ASSERT_TRUE(raw.started) << raw.error;
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(raw.out, win::narrow(line() + L"notepad.exe|C:\\Windows\\notepad.exe\r\n"));
    ASSERT_EQ(apps.size(), 1u) << raw.out;
    EXPECT_EQ(apps[0].name, win::narrow(kProgram + L".exe"));
    EXPECT_EQ(apps[0].path, win::narrow(kFolder + L"\\" + kProgram + L".exe"));
}

// The stand-in is faithful: left to the console's code page, the same answer
// loses its letters, as the list did before its command asked for UTF-8.
TEST_F(AppListTools, WithoutTheEncodingLineTheConsoleCodePageLosesTheLetters) {
    QtClock clock;
    win::Win32Launcher launcher;
    WinProcessRunner runner(launcher, WinProcessRunner::loopPoster(), clock);
    ProcessSpec spec = appListSpec();
    spec.args.back() = "Get-Process | Where-Object { $_.Path } | ForEach-Object { $_.ProcessName + '.exe|' + $_.Path }";
    spec.outputCodePage = OutputCodePage::console;
    const ProcessResult raw = QCoro::waitFor(runner.run(spec));

    ASSERT_TRUE(raw.started) << raw.error;
    EXPECT_NE(raw.out.find("notepad.exe|C:\\Windows\\notepad.exe"), std::string::npos) << raw.out;
    EXPECT_EQ(raw.out.find(win::narrow(kProgram)), std::string::npos) << raw.out;
}
