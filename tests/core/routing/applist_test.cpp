/*
 * Checks how a list of Windows programs is built: parsing "name|path" lines, merging running
 * programs with saved names, and fetching the lines by running PowerShell through a fake runner.
 * The parse tests are a table of texts with their exact expected lists, order included. The run
 * tests redirect the system folder, file a canned result with the runner, wait for the listing
 * task and then look at the list or at the recorded command.
 */
#include "app/core/routing/AppList.h"
#include "sim/fakes/FakeProcessRunner.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

using namespace qx;

namespace {

struct ParseCase {
    // Becomes the last part of the generated test's name, so it must be unique in the table and
    // hold only letters and digits.
    const char* name;
    std::string output;
    std::vector<WinApp> apps;
};

std::string repeat(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

class AppListParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AppListParse, Lines) { EXPECT_EQ(docDanhSachApp(GetParam().output), GetParam().apps); }

INSTANTIATE_TEST_SUITE_P(
    Table, AppListParse,
    ::testing::Values(
        ParseCase{"TenInstancesGiveOneEntry", repeat("chrome.exe|C:\\Apps\\Chrome\\chrome.exe\r\n", 10),
                  {{"chrome.exe", "C:\\Apps\\Chrome\\chrome.exe"}}},
        ParseCase{"FirstPathOfANameWins", "a.exe|C:\\one\\a.exe\na.exe|C:\\two\\a.exe\n", {{"a.exe", "C:\\one\\a.exe"}}},
        ParseCase{"WindowsFolderSkippedWhateverItsCase",
                  "svchost.exe|C:\\WINDOWS\\system32\\svchost.exe\nx.exe|c:\\windows\\x.exe\nme.exe|D:\\Games\\me.exe\n",
                  {{"me.exe", "D:\\Games\\me.exe"}}},
        ParseCase{"MalformedLinesSkipped",
                  "|C:\\x\\bar.exe\nnothing.exe|\nnothing2.exe|   \nnobar.exe C:\\x\\nobar.exe\n   \n\n ok.exe | C:\\x\\ok.exe \n",
                  {{"ok.exe", "C:\\x\\ok.exe"}}},
        ParseCase{"PathMayHoldBars", "p.exe|C:\\odd|dir\\p.exe\n", {{"p.exe", "C:\\odd|dir\\p.exe"}}},
        ParseCase{"TunnelProgramsExcludedInAnyCase",
                  "WG.exe|C:\\T\\WG.exe\nsing-box.exe|C:\\T\\sing-box.exe\nAmneziaWG.exe|C:\\T\\a.exe\n"
                  "wireguard.exe|C:\\T\\w.exe\nawg.exe|C:\\T\\awg.exe\nwgx.exe|C:\\T\\wgx.exe\n",
                  {{"wgx.exe", "C:\\T\\wgx.exe"}}},
        ParseCase{"SortIgnoresCaseAndKeepsCaseDifferentNames",
                  "gamma.exe|C:\\g.exe\nBeta.exe|C:\\b.exe\nalpha.exe|C:\\a.exe\nbeta.exe|C:\\b2.exe\n",
                  {{"alpha.exe", "C:\\a.exe"}, {"Beta.exe", "C:\\b.exe"}, {"beta.exe", "C:\\b2.exe"}, {"gamma.exe", "C:\\g.exe"}}},
        ParseCase{"UnicodeNamesAndPaths", "Trò chơi.exe|D:\\Trò chơi\\Trò chơi.exe\n",
                  {{"Trò chơi.exe", "D:\\Trò chơi\\Trò chơi.exe"}}},
        ParseCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppListMerge, RunningAndSavedNames) {
    const std::vector<WinApp> running = {{"Beta.exe", "C:\\b.exe"}, {"game.exe", "C:\\g.exe"}};
    const auto merged = gopDanhSachApp(running, {"game.exe", "alpha.exe", "GAME.exe", "zed.exe", "alpha.exe"});
    // A saved name carries no path, so its entry has an empty one and is marked as not running.
    // alpha.exe is saved twice and appears once.
    const std::vector<WinAppMuc> expected = {
        {{"alpha.exe", ""}, false},
        {{"Beta.exe", "C:\\b.exe"}, true},
        {{"game.exe", "C:\\g.exe"}, true},  // running and saved: one entry
        {{"GAME.exe", ""}, false},          // differs only in case: its own entry, after the running one
        {{"zed.exe", ""}, false},
    };
    EXPECT_EQ(merged, expected);
    EXPECT_TRUE(gopDanhSachApp({}, {}).empty());
}

// Points the system folder, which is global state, elsewhere for the life of one test. Undoing it
// in the destructor also covers an ASSERT that leaves the test early.
struct SystemFolder {
    SystemFolder() { setSystemFolderForTests("/sys-root"); }
    ~SystemFolder() { setSystemFolderForTests(""); }
};

TEST(AppListRun, RunsPowerShellByAbsolutePathWithTheFixedCommand) {
    SystemFolder folder;
    sim::FakeProcessRunner runner;
    ProcessResult r;
    r.started = true;
    r.exitCode = 1;  // not read
    // The lines arrive as b then a with CRLF ends, so the expected list also shows that the
    // fetched text goes through the same trimming and sorting as the parse table.
    r.out = "b.exe|C:\\b.exe\r\na.exe|C:\\a.exe\r\n";
    runner.results["powershell"] = r;
    // waitFor runs an event loop until the task ends, so a plain test function can call a
    // coroutine.
    const auto apps = QCoro::waitFor(winLietKeApp(runner));
    EXPECT_EQ(apps, (std::vector<WinApp>{{"a.exe", "C:\\a.exe"}, {"b.exe", "C:\\b.exe"}}));
    ASSERT_EQ(runner.specs.size(), 1u);
    const ProcessSpec& spec = runner.specs[0];
    // The program is named by its full path under the folder set above, so no search of the PATH
    // decides what runs. In the command below, '.exe' is added because ProcessName comes without
    // its extension, and processes that give no path are filtered out.
    EXPECT_EQ(spec.program, "/sys-root/WindowsPowerShell/v1.0/powershell");
    // The same command asks for UTF-8 first (redirected, PowerShell writes in the
    // console's code page otherwise), and the runner reads UTF-8.
    EXPECT_EQ(spec.args, (std::vector<std::string>{
                             "-NoProfile", "-Command",
                             "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; "
                             "Get-Process | Where-Object { $_.Path } | ForEach-Object { $_.ProcessName + '.exe|' + $_.Path }"}));
    EXPECT_EQ(spec.outputCodePage, OutputCodePage::utf8);
    EXPECT_TRUE(spec.workingDir.empty());
    EXPECT_EQ(spec.timeoutMs, 0);
}

TEST(AppListRun, EveryFailureGivesAnEmptyList) {
    SystemFolder folder;
    {
        sim::FakeProcessRunner runner;
        ProcessResult r;
        r.started = false;
        r.error = "not found";
        // Output is supplied although the process never started, so the list stays empty only if
        // started is checked before the text is used.
        r.out = "a.exe|C:\\a.exe\n";
        runner.results["powershell"] = r;
        EXPECT_TRUE(QCoro::waitFor(winLietKeApp(runner)).empty());
    }
    {
        sim::FakeProcessRunner runner;
        // Here the run itself fails instead of reporting a result, and that must not reach the
        // caller either.
        runner.failOn("run");
        EXPECT_TRUE(QCoro::waitFor(winLietKeApp(runner)).empty());
    }
}

// The runner hands over UTF-8 already: the listing takes it as it is, so
// letters outside ASCII are neither decoded twice nor a reason to drop the list.
TEST(AppListRun, RunnerTextIsTakenAsUtf8) {
    SystemFolder folder;
    sim::FakeProcessRunner runner;
    ProcessResult r;
    r.started = true;
    // The literals are split before "c Anh" because a hex escape takes every hex digit that
    // follows it: \xA9c would be read as one escape.
    r.out = "\xC4\x90\xE1\xBB\xA9" "c Anh.exe|C:\\Ch\xC6\xB0\xC6\xA1ng tr\xC3\xACnh\\\xC4\x90\xE1\xBB\xA9" "c Anh.exe\n"
            "b\xEF\xBF\xBD.exe|C:\\x\\b\xEF\xBF\xBD.exe\n";  // U+FFFD: a byte the runner could not decode
    runner.results["powershell"] = r;
    EXPECT_EQ(QCoro::waitFor(winLietKeApp(runner)),
              (std::vector<WinApp>{{"b\xEF\xBF\xBD.exe", "C:\\x\\b\xEF\xBF\xBD.exe"},
                                   {"\xC4\x90\xE1\xBB\xA9" "c Anh.exe",
                                    "C:\\Ch\xC6\xB0\xC6\xA1ng tr\xC3\xACnh\\\xC4\x90\xE1\xBB\xA9" "c Anh.exe"}}));
}

}  // namespace
