// The autostart task read back under wine. The program path carries letters
// outside the console's (OEM) code page: Vietnamese, Greek and Chinese.
// - The Task Scheduler's own interface gives a stored task's XML with every
//   letter (wine's scheduler, the task made by wine's schtasks from the file
//   the program writes).
// - The whole road through the real process runner, with a stand-in schtasks
//   that writes as the real one does (the console's code page): read through
//   the scheduler the task is this program's; read from schtasks' answer, as
//   before, the letters are gone and it is not.
#include "platform/ports/StoredTask.h"
#include "app/core/desktop/WinAutostart.h"
#include "base/async/QtClock.h"
#include "platform/ports/SystemTools.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "tests/win/process/TestLoop.h"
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

using qx::wintest::fileBytes;
using qx::wintest::inCodePage;
using qx::wintest::ownFolder;

namespace {

const std::wstring kLetters = L"Ch\u01B0\u01A1ng tr\u00ECnh \u0394\u03B5\u03BB\u03C6\u03BF\u03AF \u4E2D\u6587";
const std::wstring kExe = L"C:\\" + kLetters + L"\\quorvex_app.exe";

void ensureApp() {
    static int argc = 1;
    static char name[] = "win_autostart_query_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // kept for the whole run
}

fs::path tempRoot(const std::wstring& what) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return fs::path(temp) / (L"qx " + what + L" " + std::to_wstring(GetCurrentProcessId()));
}

// Windows runs the Task Scheduler service always; a new wine prefix starts it on
// demand, and its first start there can outlast the service manager's wait.
bool schedulerUp() {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return false;
    SC_HANDLE service = OpenServiceW(scm, L"Schedule", SERVICE_START | SERVICE_QUERY_STATUS);
    bool running = false;
    // Bounded in time: a start that the service manager gives up on can itself take many seconds.
    const ULONGLONG deadline = GetTickCount64() + 40'000;
    while (service && !running && GetTickCount64() < deadline) {
        SERVICE_STATUS status{};
        running = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
        if (running) break;
        if (status.dwCurrentState == SERVICE_STOPPED && !StartServiceW(service, 0, nullptr))
            running = GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
        if (!running) Sleep(500);
    }
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(scm);
    return running;
}

// The system's own schtasks (no stand-in folder), its exit code; -1 when it did not run.
int systemSchtasks(const std::vector<std::string>& args) {
    qx::wintest::TestLoop loop;
    QtClock clock;
    win::Win32Launcher launcher;
    std::optional<win::LaunchOutcome> outcome;
    launcher.launch({systemToolPath("schtasks"), args}, clock, loop.poster(),
                    [&](const win::LaunchOutcome& o) { outcome = o; });
    if (!loop.pumpUntil([&] { return outcome.has_value(); }, 40000) || !outcome->started) return -1;
    return outcome->exitCode;
}

// UTF-16 with its byte order mark, as UTF-8.
std::string fromUtf16File(const std::string& bytes) {
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE", 2) != 0) return {};
    std::wstring w((bytes.size() - 2) / 2, L'\0');
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                    (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    return win::narrow(w);
}

}  // namespace

TEST(AutostartQuery, TheSchedulerGivesTheStoredTaskWithEveryLetter) {
    ASSERT_FALSE(inCodePage(kExe, GetOEMCP())) << "OEM code page " << GetOEMCP() << " has every letter: nothing to show";
    // Windows always has it; a wine prefix at times cannot start it within the bound.
    if (!schedulerUp()) GTEST_SKIP() << "the Task Scheduler service did not start in 40 s";
    const std::string exe = win::narrow(kExe), letters = win::narrow(kLetters);
    const std::string name = "Quorvex AutoStart test " + std::to_string(GetCurrentProcessId());
    // The program's own task file, its description in the same letters.
    std::string xml = WinAutostart::taskXml(exe, "DESK\\jo");
    const std::string plain = "<Description>Quorvex</Description>";
    xml.replace(xml.find(plain), plain.size(), "<Description>" + letters + "</Description>");
    const fs::path root = tempRoot(L"task");
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path file = root / L"task.xml";
    std::ofstream(file, std::ios::binary) << WinAutostart::_utf16leBom(xml);
    ASSERT_EQ(systemSchtasks({"/create", "/tn", name, "/xml", win::narrow(file.wstring()), "/f"}), 0);

    const StoredTaskReader reader = systemTaskReader();
    ASSERT_TRUE(reader);
    const StoredTask stored = reader(name);
    const StoredTask none = reader("Quorvex no such task " + std::to_string(GetCurrentProcessId()));
    systemSchtasks({"/delete", "/tn", name, "/f"});
    std::error_code ec;
    fs::remove_all(root, ec);

    ASSERT_EQ(stored.state, StoredTask::State::found);
    EXPECT_NE(stored.xml.find("<Description>" + letters + "</Description>"), std::string::npos) << stored.xml;
    // Wine's scheduler keeps no actions of a task; Windows' keeps the command as stored.
    if (stored.xml.find("<Command>") != std::string::npos) EXPECT_TRUE(WinAutostart::xmlTroDungExe(stored.xml, exe));
    else RecordProperty("command", "this scheduler keeps no actions");
    EXPECT_EQ(none.state, StoredTask::State::absent);
}

TEST(AutostartQuery, TaskCommandWithLettersOutsideTheOemPageIsThisProgram) {
    ensureApp();
    ASSERT_FALSE(inCodePage(kExe, GetOEMCP())) << "OEM code page " << GetOEMCP() << " has every letter: nothing to show";
    const fs::path root = tempRoot(L"query \u0110\u1EE9c");
    fs::remove_all(root);  // a run before may have left it (process ids come again)
    const fs::path system = root / L"System32", control = root / L"fake-control";
    fs::create_directories(system);
    fs::create_directories(control);
    fs::copy_file(ownFolder() / L"qx_faketool.exe", system / L"schtasks.exe");
    // schtasks' answer to a query: the XML it was given, in the letters meant (the stand-in writes them in its code page).
    const std::string exe = win::narrow(kExe);
    std::string answer;
    for (char c : WinAutostart::taskXml(exe, "DESK\\jo"))
        answer += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\r\\n") : std::string(1, c);
    std::ofstream(control / L"schtasks.conf", std::ios::binary) << "/query.stdout=" << answer << "\n";
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", control.c_str());
    setSystemFolderForTests(win::narrow(system.wstring()));

    // The scheduler, played: it keeps what schtasks was given.
    const StoredTaskReader scheduler = [control](const std::string&) {
        const std::string given = fromUtf16File(fileBytes(control / L"last-config-schtasks"));
        return given.empty() ? StoredTask{StoredTask::State::absent, ""} : StoredTask{StoredTask::State::found, given};
    };
    QtClock clock;
    win::Win32Launcher launcher;
    WinProcessRunner runner(launcher, WinProcessRunner::loopPoster(), clock);
    WinAutostart autostart(runner, {exe, "DESK\\jo", win::narrow(root.wstring())}, clock, scheduler);
    const bool made = QCoro::waitFor(autostart.enable());
    const bool enabled = QCoro::waitFor(autostart.isEnabled());
    WinAutostart fromSchtasks(runner, {exe, "DESK\\jo", win::narrow(root.wstring())}, clock, StoredTaskReader{});
    const bool enabledBySchtasks = QCoro::waitFor(fromSchtasks.isEnabled());
    const ProcessResult raw = QCoro::waitFor(runner.run({systemToolPath("schtasks"), autostart::queryTaskArgs()}));

    setSystemFolderForTests("");
    SetEnvironmentVariableW(L"QX_FAKE_CONTROL", nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);

    EXPECT_TRUE(made);
    EXPECT_TRUE(enabled);
    // The stand-in is faithful: in the console's code page the path lost its letters.
    EXPECT_FALSE(enabledBySchtasks);
    EXPECT_EQ(raw.out.find(exe), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("quorvex_app.exe"), std::string::npos) << raw.out;
}
