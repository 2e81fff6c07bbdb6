// The Win32 launcher under wine: C runtime quoting against the system's own
// splitter and a real child, large output on both pipes, exit codes, the time
// limit on the injected clock, kill, missing programs, and completion arriving
// on the loop thread only.
#include "platform/win/common/Utf16.h"
#include "platform/win/process/CommandLine.h"
#include "platform/win/process/OutputDecoder.h"
#include "platform/win/process/Win32Launcher.h"
#include "sim/clock/VirtualClock.h"
#include "tests/win/process/TestLoop.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <sstream>

using namespace qx::win;

namespace {

std::string childPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder = folder.substr(0, folder.find_last_of(L"\\/"));
    return narrow(folder + L"\\win_process_child.exe");
}

// Awkward arguments, as UTF-8.
const std::vector<std::string> kAwkward = {
    "",
    " ",
    "plain",
    "two words",
    "tab\there",
    "quote\"inside",
    "\"",
    "\\\"",
    "trailing\\",
    "trailing space\\",
    "C:\\Program Files\\Quorvex\\",
    "back\\\\\"quote",
    "a\\\\b",
    "\\\\server\\share\\",
    "IMAGENAME eq sing-box.exe",
    "Get-Process | Where-Object { $_.Path } | ForEach-Object { $_.ProcessName + '.exe|' + $_.Path }",
    "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xBC",  // 日本 ü
    "\xF0\x9F\x98\x80",                   // a surrogate pair
};

std::string hexLine(const std::string& s) {
    std::string out = "[";
    for (unsigned char c : s) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", c);
        out += hex;
    }
    return out + "]";
}

struct Rig {
    qx::wintest::TestLoop loop;
    qx::sim::VirtualClock clock;
    Win32Launcher launcher;
    std::optional<LaunchOutcome> outcome;
    DWORD doneThread = 0;

    std::shared_ptr<LaunchedProcess> launch(LaunchSpec spec) {
        return launcher.launch(std::move(spec), clock, loop.poster(), [this](const LaunchOutcome& o) {
            outcome = o;
            doneThread = GetCurrentThreadId();
        });
    }
    bool waitDone(int maxMs = 15000) {
        return loop.pumpUntil([this] { return outcome.has_value(); }, maxMs);
    }
};

}  // namespace

TEST(CommandLine, SplitsBackByTheSystemSplitter) {
    const std::wstring program = L"C:\\Program Files\\Quorvex\\wg.exe";
    std::vector<std::wstring> wide;
    for (const auto& a : kAwkward) wide.push_back(widen(a));
    const std::wstring line = buildCommandLine(program, wide);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, static_cast<int>(wide.size()) + 1) << narrow(line);
    EXPECT_EQ(std::wstring(split[0]), program);
    for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_EQ(std::wstring(split[i + 1]), wide[i]) << "argument " << i;
    LocalFree(split);
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(quoteArgument(L"/installtunnelservice"), L"/installtunnelservice");
    EXPECT_EQ(quoteArgument(L""), L"\"\"");
    EXPECT_EQ(quoteArgument(L"a b\\"), L"\"a b\\\\\"");
    EXPECT_EQ(quoteArgument(L"say \"hi\""), L"\"say \\\"hi\\\"\"");
    EXPECT_EQ(quoteArgument(L"no\\space\\"), L"no\\space\\");  // bare: backslashes stay as they are
}

TEST(Win32Launcher, ArgumentsReachTheChildExactly) {
    Rig rig;
    LaunchSpec spec{childPath(), {"args"}};
    spec.args.insert(spec.args.end(), kAwkward.begin(), kAwkward.end());
    rig.launch(spec);
    ASSERT_TRUE(rig.waitDone());
    ASSERT_TRUE(rig.outcome->started) << rig.outcome->error;
    EXPECT_EQ(rig.outcome->exitCode, 0);
    std::istringstream lines(rig.outcome->out);
    std::string line;
    for (std::size_t i = 0; i < kAwkward.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << "missing argument " << i;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_EQ(line, hexLine(kAwkward[i])) << "argument " << i;
    }
}

TEST(Win32Launcher, LargeOutputOnBothPipesAndTheExitCode) {
    Rig rig;
    rig.launch({childPath(), {"spew", "1048576", "3"}});
    ASSERT_TRUE(rig.waitDone(30000));
    EXPECT_TRUE(rig.outcome->started);
    EXPECT_EQ(rig.outcome->exitCode, 3);
    EXPECT_FALSE(rig.outcome->crashed);
    EXPECT_FALSE(rig.outcome->timedOut);
    EXPECT_EQ(rig.outcome->out.size(), 1048576u);
    EXPECT_EQ(rig.outcome->err.size(), 524288u);
    EXPECT_EQ(rig.outcome->out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(rig.doneThread, GetCurrentThreadId());  // delivered on the loop, not the watcher

    // Output not captured: the child writes to the null device and never blocks.
    Rig quiet;
    LaunchSpec spec{childPath(), {"spew", "1048576", "0"}};
    spec.captureOutput = false;
    quiet.launch(spec);
    ASSERT_TRUE(quiet.waitDone(30000));
    EXPECT_EQ(quiet.outcome->exitCode, 0);
    EXPECT_TRUE(quiet.outcome->out.empty());
}

// A started child's output handed over as it arrives: every byte, on the loop
// thread, all of it before the end is reported.
TEST(Win32Launcher, StreamedOutputArrivesInFullBeforeTheEnd) {
    Rig rig;
    std::string out, err;
    bool afterEnd = false, offLoop = false;
    const DWORD loopThread = GetCurrentThreadId();
    LaunchSpec spec{childPath(), {"spew", "300000", "0"}};
    spec.captureOutput = false;
    spec.onStdout = [&](const std::string& chunk) {
        out += chunk;
        afterEnd = afterEnd || rig.outcome.has_value();
        offLoop = offLoop || GetCurrentThreadId() != loopThread;
    };
    spec.onStderr = [&](const std::string& chunk) { err += chunk; };
    rig.launch(spec);
    ASSERT_TRUE(rig.waitDone(30000));
    EXPECT_EQ(out.size(), 300000u);
    EXPECT_EQ(err.size(), 150000u);
    EXPECT_FALSE(afterEnd);
    EXPECT_FALSE(offLoop);
    EXPECT_TRUE(rig.outcome->out.empty());  // handed over, not collected
}

// A letter cut between two reads of a streamed pipe arrives whole: the child's
// first write fills exactly one read (64 KiB) and ends inside the letter, and
// every piece handed over is whole UTF-8.
TEST(Win32Launcher, StreamedOutputKeepsALetterCutBetweenReads) {
    struct Case {
        const char* hex;
        int cut;
    };
    const Case cases[] = {{"c3a9", 1}, {"e1bb85", 1}, {"e1bb85", 2}, {"f09f9880", 1}, {"f09f9880", 3}};
    for (const Case& c : cases) {
        Rig rig;
        std::string letter;
        for (int i = 0; c.hex[i] && c.hex[i + 1]; i += 2)
            letter += static_cast<char>(std::stoi(std::string(c.hex + i, 2), nullptr, 16));
        std::string out;
        bool whole = true;
        LaunchSpec spec{childPath(), {"split", c.hex, std::to_string(c.cut)}};
        spec.captureOutput = false;
        spec.outputCodePage = qx::OutputCodePage::utf8;
        spec.onStdout = [&](const std::string& chunk) {
            out += chunk;
            whole = whole && !widen(chunk).empty();
        };
        rig.launch(spec);
        ASSERT_TRUE(rig.waitDone(30000)) << c.hex;
        EXPECT_EQ(rig.outcome->exitCode, 0) << c.hex;
        const std::string want = std::string(static_cast<std::size_t>(65536 - c.cut), 'a') + letter + "\n";
        EXPECT_TRUE(out == want) << c.hex << " cut after " << c.cut << ", " << out.size() << " bytes ending in "
                                 << hexLine(out.substr(out.size() > 12 ? out.size() - 12 : 0));
        EXPECT_TRUE(whole) << c.hex;
    }
}

// The same cut as a double-byte code page writes it: a lead byte waits for its trail byte.
TEST(OutputDecoder, ALeadByteWaitsForItsTrailByte) {
    if (!IsValidCodePage(932)) GTEST_SKIP() << "no code page 932 here";
    OutputDecoder d(932);
    // "\x82\xA0" is HIRAGANA LETTER A; "\x82" alone is only its first half.
    EXPECT_EQ(d.take("ab\x82"), "ab");
    EXPECT_EQ(d.take("\xA0"), "\xE3\x81\x82");
    // A trail byte that looks like a lead byte is no start of a letter: "\x82\x82" is
    // FULLWIDTH LATIN SMALL LETTER B, and the third "\x82" waits.
    EXPECT_EQ(d.take("\x82\x82\x82"), "\xEF\xBD\x82");
    EXPECT_EQ(d.take("\xA0"), "\xE3\x81\x82");
    EXPECT_EQ(d.take("\x82"), "");
    EXPECT_FALSE(d.finish().empty());
    EXPECT_EQ(d.finish(), "");
    OutputDecoder single(1252);
    EXPECT_EQ(single.take("\xE9"), "\xC3\xA9");
}

TEST(Win32Launcher, HangingChildIsKilledAtItsTimeLimit) {
    Rig rig;
    LaunchSpec spec{childPath(), {"hang"}};
    spec.timeoutMs = 10000;
    auto process = rig.launch(spec);
    ASSERT_TRUE(process->started());
    EXPECT_TRUE(process->running());
    rig.loop.pumpFor(300);
    EXPECT_FALSE(rig.outcome.has_value());
    rig.clock.advance(9999);
    rig.loop.pumpFor(200);
    EXPECT_FALSE(rig.outcome.has_value());
    rig.clock.advance(1);  // the limit, in virtual time
    ASSERT_TRUE(rig.waitDone());
    EXPECT_TRUE(rig.outcome->timedOut);
    EXPECT_TRUE(rig.outcome->killed);
    EXPECT_TRUE(rig.outcome->crashed);
    EXPECT_EQ(rig.outcome->error, "timed out");
    EXPECT_FALSE(process->running());
    EXPECT_EQ(rig.clock.pendingTimers(), 0u);
}

TEST(Win32Launcher, OneHangingChildDoesNotHoldUpAnother) {
    Rig slow;
    auto hanging = slow.launch({childPath(), {"hang"}});
    Rig quick;
    quick.launch({childPath(), {"spew", "65536", "0"}});
    ASSERT_TRUE(quick.waitDone());
    EXPECT_EQ(quick.outcome->exitCode, 0);
    EXPECT_EQ(quick.outcome->out.size(), 65536u);
    EXPECT_TRUE(hanging->running());
    EXPECT_GT(hanging->pid(), 0);

    hanging->kill();
    ASSERT_TRUE(slow.waitDone());
    EXPECT_TRUE(slow.outcome->killed);
    EXPECT_TRUE(slow.outcome->crashed);
    EXPECT_FALSE(slow.outcome->timedOut);
    EXPECT_FALSE(hanging->running());
    hanging->kill();  // after the end: nothing happens
}

// kill() ends what the program started too: yt-dlp's own ffmpeg must not
// outlive a cancel.
TEST(Win32Launcher, KillEndsTheWholeTree) {
    for (const bool endsWithApp : {false, true}) {
        Rig rig;
        std::string out;
        LaunchSpec spec{childPath(), {"parent"}};
        spec.endsWithApp = endsWithApp;
        spec.onStdout = [&out](const std::string& chunk) { out += chunk; };
        auto process = rig.launch(spec);
        ASSERT_TRUE(process->started());
        ASSERT_TRUE(rig.loop.pumpUntil([&] { return out.find('\n') != std::string::npos; }, 15000)) << endsWithApp;
        const DWORD grandchild = static_cast<DWORD>(std::stoul(out));
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, grandchild);
        ASSERT_NE(h, nullptr) << "the grandchild runs";
        process->kill();
        ASSERT_TRUE(rig.waitDone());
        EXPECT_TRUE(rig.outcome->killed);
        EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0) << "the grandchild ended with it, endsWithApp " << endsWithApp;
        CloseHandle(h);
    }
}

TEST(Win32Launcher, CrashIsReportedAsSuch) {
    Rig rig;
    rig.launch({childPath(), {"crash"}});
    ASSERT_TRUE(rig.waitDone());
    EXPECT_TRUE(rig.outcome->started);
    EXPECT_TRUE(rig.outcome->crashed);
    EXPECT_FALSE(rig.outcome->killed);
}

TEST(Win32Launcher, ProgramsThatCannotStartGiveAClearError) {
    struct Case {
        std::string program;
        std::string mentions;
    };
    const Case cases[] = {
        {"C:\\nowhere\\missing-tool.exe", "missing-tool.exe"},
        {"missing-tool.exe", "not an absolute path"},
        {"", "not a valid program path"},
        {"C:\\bad\xFF.exe", "not a valid program path"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto process = rig.launch({c.program, {"x"}});
        EXPECT_FALSE(process->started());
        EXPECT_FALSE(rig.outcome.has_value()) << "reported inline for " << c.program;
        ASSERT_TRUE(rig.waitDone());
        EXPECT_FALSE(rig.outcome->started);
        EXPECT_NE(rig.outcome->error.find(c.mentions), std::string::npos) << rig.outcome->error;
    }
}
