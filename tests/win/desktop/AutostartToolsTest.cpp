// The autostart's schtasks and reg command lines and its task file under wine,
// against the fake tool built for Windows standing in the system folder: every
// argument arrives as built (launcher quoting, the child's own split), the task
// file's bytes reach schtasks from a folder with spaces and non-ASCII letters,
// and the tools' answers come back through the pipes.
#include "app/core/desktop/AutostartTask.h"
#include "platform/ports/SystemTools.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/process/Win32Launcher.h"
#include "sim/clock/VirtualClock.h"
#include "tests/win/process/TestLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace qx;
using namespace qx::win;

namespace {

// &, ' and a surrogate pair, as in a real user folder.
const std::string kExe = "C:\\Users\\Jo & 'Al'\\\xF0\x9F\x98\x80\\quorvex_app.exe";
const std::string kUser = "DESK\\jo";

fs::path ownFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Call {
    std::string tool;
    std::vector<std::string> args;
};

// A stand-in system folder with the fake tool as schtasks.exe and reg.exe.
class ToolRig : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"qx autostart " + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(root_);
        system_ = root_ / L"System32";
        control_ = root_ / L"fake-control";
        fs::create_directories(system_);
        fs::create_directories(control_);
        for (const wchar_t* name : {L"schtasks.exe", L"reg.exe"})
            fs::copy_file(ownFolder() / L"qx_faketool.exe", system_ / name);
        SetEnvironmentVariableW(L"QX_FAKE_CONTROL", control_.c_str());
        setSystemFolderForTests(narrow(system_.wstring()));
    }
    void TearDown() override {
        setSystemFolderForTests("");
        SetEnvironmentVariableW(L"QX_FAKE_CONTROL", nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void script(const std::string& tool, const std::string& line) {
        std::ofstream(control_ / (tool + ".conf"), std::ios::app) << line << "\n";
    }

    LaunchOutcome run(const std::string& tool, const std::vector<std::string>& args) {
        std::optional<LaunchOutcome> outcome;
        LaunchSpec spec{systemToolPath(tool), args};
        launcher_.launch(std::move(spec), clock_, loop_.poster(), [&](const LaunchOutcome& o) { outcome = o; });
        EXPECT_TRUE(loop_.pumpUntil([&] { return outcome.has_value(); }, 20000)) << tool;
        return outcome.value_or(LaunchOutcome{});
    }

    std::vector<Call> calls() const {
        std::vector<Call> out;
        std::istringstream lines(readAll(control_ / L"calls.jsonl"));
        std::string line;
        while (std::getline(lines, line)) {
            const auto doc = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
            if (!doc.is_object()) continue;
            Call c{doc.value("tool", std::string()), {}};
            for (const auto& a : doc.value("args", nlohmann::json::array())) c.args.push_back(a.get<std::string>());
            out.push_back(std::move(c));
        }
        return out;
    }

    fs::path root_, system_, control_;
    qx::wintest::TestLoop loop_;
    sim::VirtualClock clock_;
    Win32Launcher launcher_;
};

}  // namespace

TEST(SystemTools, ToolsLiveInTheSystemFolder) {
    wchar_t dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(systemToolPath("schtasks"), narrow(std::wstring(dir, n)) + "\\schtasks.exe");
    EXPECT_EQ(systemToolPath("WindowsPowerShell/v1.0/powershell"),
              narrow(std::wstring(dir, n)) + "\\WindowsPowerShell\\v1.0\\powershell.exe");
}

TEST_F(ToolRig, EveryCommandLineArrivesAsBuilt) {
    const std::string taskFile = narrow((root_ / L"t\u00e2che \u00fc" / L"quorvex_autostart_task-0a1b.xml").wstring());
    fs::create_directories(root_ / L"t\u00e2che \u00fc");
    std::ofstream(fs::path(widen(taskFile)), std::ios::binary) << autostart::utf16leBom(autostart::taskXml(kExe, kUser));
    const std::vector<Call> expected = {
        {"schtasks", autostart::queryTaskArgs()},
        {"schtasks", autostart::createTaskArgs(taskFile)},
        {"schtasks", autostart::deleteTaskArgs()},
        {"reg", autostart::regQueryArgs(autostart::kRunKey)},
        {"reg", autostart::regQueryArgs(autostart::kApprovedKey)},
        {"reg", autostart::regDeleteArgs(autostart::kRunKey)},
        {"reg", autostart::regDeleteArgs(autostart::kApprovedKey)},
    };
    for (const auto& c : expected) {
        const LaunchOutcome o = run(c.tool, c.args);
        EXPECT_TRUE(o.started) << o.error;
        EXPECT_EQ(o.exitCode, 0) << c.tool << " " << c.args.at(0) << ": " << o.err;
    }
    const auto got = calls();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].tool, expected[i].tool) << i;
        EXPECT_EQ(got[i].args, expected[i].args) << i;
    }
    // The lines themselves, as the system's tools document them.
    EXPECT_EQ(got[1].args, (std::vector<std::string>{"/create", "/tn", "Quorvex AutoStart", "/xml", taskFile, "/f"}));
    EXPECT_EQ(got[6].args,
              (std::vector<std::string>{"delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                                  "StartupApproved\\Run",
                                        "/v", "Quorvex", "/f"}));
}

TEST_F(ToolRig, TaskFileBytesReachSchtasks) {
    const fs::path folder = root_ / L"t\u00e2che \u00fc";
    fs::create_directories(folder);
    const fs::path file = folder / L"quorvex_autostart_task-0a1b.xml";
    const std::string bytes = autostart::utf16leBom(autostart::taskXml(kExe, kUser));
    std::ofstream(file, std::ios::binary) << bytes;

    const LaunchOutcome o = run("schtasks", autostart::createTaskArgs(narrow(file.wstring())));
    ASSERT_TRUE(o.started) << o.error;
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const std::string seen = readAll(control_ / L"last-config-schtasks");
    EXPECT_EQ(seen, bytes);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.substr(0, 4), std::string("\xFF\xFE<\x00", 4));
    // The executable's surrogate pair is two UTF-16 units, low byte first.
    EXPECT_NE(seen.find(std::string("\x3D\xD8\x00\xDE", 4)), std::string::npos);

    // A file that is not there: schtasks fails and says so.
    const LaunchOutcome missing = run("schtasks", autostart::createTaskArgs(narrow((folder / L"gone.xml").wstring())));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot find the file"), std::string::npos);
}

TEST_F(ToolRig, AnswersComeBackThroughThePipes) {
    // A task written by another tool: the command quoted, in other letter case.
    // (ASCII only: a real tool's answer arrives in the ANSI code page.)
    script("schtasks", "/query.stdout=<?xml version=\"1.0\" encoding=\"UTF-16\"?>\\r\\n<Task><Actions><Exec>"
                       "<Command>&quot;C:\\\\PROGRAM FILES\\\\JO &amp; &apos;AL&apos;\\\\QUORVEX_APP.EXE&quot;"
                       "</Command></Exec></Actions></Task>\\r\\n");
    script("schtasks", "/delete.exit=1");
    script("schtasks", "/delete.stderr=ERROR: The system cannot find the file specified.\\r\\n");
    script("reg", "query.stdout=\\r\\nHKEY_CURRENT_USER\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run\\r\\n"
                  "    Quorvex    REG_SZ    \"C:\\\\q\\\\quorvex_app.exe\"\\r\\n");

    const LaunchOutcome query = run("schtasks", autostart::queryTaskArgs());
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_TRUE(autostart::xmlTroDungExe(query.out, "C:\\Program Files\\Jo & 'Al'\\quorvex_app.exe")) << query.out;
    EXPECT_FALSE(autostart::xmlTroDungExe(query.out, "C:\\Other\\quorvex_app.exe"));

    const LaunchOutcome del = run("schtasks", autostart::deleteTaskArgs());
    EXPECT_EQ(del.exitCode, 1);
    EXPECT_NE(del.err.find("ERROR:"), std::string::npos);

    const LaunchOutcome reg = run("reg", autostart::regQueryArgs(autostart::kRunKey));
    EXPECT_EQ(reg.exitCode, 0);
    EXPECT_NE(reg.out.find("    Quorvex    REG_SZ    \"C:\\q\\quorvex_app.exe\"\r\n"), std::string::npos) << reg.out;
}
