// The update installer script as the system's script host reads it, under wine:
// a line of the real script, naming a folder whose name holds letters outside
// the ANSI code page, acts on that folder.
#include "app/core/desktop/WinUpdater.h"
#include "platform/ports/SystemTools.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/process/Win32Launcher.h"
#include "sim/clock/VirtualClock.h"
#include "tests/win/process/TestLoop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace qx;

namespace {

// Runs the system's script host on a script, in batch mode; false when it did not start.
bool runScript(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << "Set fs = CreateObject(\"Scripting.FileSystemObject\")\r\n" << text << "\r\n";
    qx::wintest::TestLoop loop;
    sim::VirtualClock clock;
    win::Win32Launcher launcher;
    std::optional<win::LaunchOutcome> outcome;
    launcher.launch({systemToolPath("wscript"), {"//B", win::narrow(file.wstring())}}, clock, loop.poster(),
                    [&](const win::LaunchOutcome& o) { outcome = o; });
    return loop.pumpUntil([&] { return outcome.has_value(); }, 60000) && outcome->started;
}

}  // namespace

TEST(UpdaterScript, TheScriptHostFindsAFolderWithLettersOutsideAscii) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path root = fs::path(temp) / (L"qx script " + std::to_wstring(GetCurrentProcessId()));
    const fs::path install = root / L"Ch\u01B0\u01A1ng tr\u00ECnh" / L"Quorvex \u0110\u1EE9c";
    const fs::path work = install / L"qxupdate-ab";
    fs::create_directories(work / L"qxupdate");
    std::ofstream(work / L"kept.txt") << "x";

    const std::string script = WinUpdater::installerScript({"quorvex_app.exe", win::narrow((work / L"qxupdate").wstring()),
                                                            win::narrow(install.wstring()),
                                                            win::narrow(work.wstring()), 1});
    // The script's own clean-up line for the work folder, run on its own.
    std::istringstream lines(script);
    std::string line, cleanUp;
    while (std::getline(lines, line))
        if (line.find("fs.DeleteFolder \"") != std::string::npos && line.find("qxupdate-ab\"") != std::string::npos)
            cleanUp = line;
    ASSERT_FALSE(cleanUp.empty()) << script;
    // Wine's script engine has no ChrW yet (it answers an error); there the line
    // cannot be run, only on Windows.
    ASSERT_TRUE(runScript(root / L"probe.vbs", "fs.CreateTextFile(\"" + win::narrow(root.wstring()) +
                                                   "\\probe\" & ChrW(65) & \".txt\", True).Close"));
    if (!fs::exists(root / L"probeA.txt")) {
        fs::remove_all(root);
        GTEST_SKIP() << "this script host has no ChrW";
    }
    // Written as the updater writes its script: the text's bytes as they are.
    ASSERT_TRUE(runScript(root / L"clean.vbs", cleanUp));
    EXPECT_FALSE(fs::exists(work)) << cleanUp;
    EXPECT_TRUE(fs::exists(install));

    std::error_code ec;
    fs::remove_all(root, ec);
}
