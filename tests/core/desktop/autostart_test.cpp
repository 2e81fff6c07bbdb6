// The autostart task: its XML and file bytes, escaping, the command check, the
// exact tool command lines (through the fake tool), and the answers of disable,
// the migration and a hanging tool; the stored task read through the Task
// Scheduler's reader.
#include "app/core/desktop/WinAutostart.h"
#include "platform/linux/QtProcessRunner.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeProcessRunner.h"
#include "sim/faketool/FakeToolFolder.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>

using namespace qx;
using ::testing::ElementsAre;

namespace {

const std::string kExe = "C:\\Users\\Jo & 'Al'\\\xF0\x9F\x98\x80\\quorvex_app.exe";  // &, ' and a surrogate pair
const std::string kUser = "DESK\\jo";

// The default folder suits the tests that never look at the task file; the ones that check its
// path or its bytes pass a folder of their own.
WinAutostart::Env env(const std::string& temp = "/tmp") { return {kExe, kUser, temp}; }

// A process that ran to its end. started has to be set here, because a ProcessResult left at its
// defaults stands for a tool that could not be started, and the decision tables below tell that
// apart from exit code 1.
ProcessResult answer(int code, std::string out = "") {
    ProcessResult r;
    r.started = true;
    r.exitCode = code;
    r.out = std::move(out);
    return r;
}

// The command goes in as given, without escaping, so a row can choose between escaped text, bare
// quotes or a raw path. Several tests pass kExe raw, with its bare & and ', and still expect it to
// be recognised as the program's own.
std::string queryXml(const std::string& command) {
    return "<?xml version=\"1.0\"?>\r\n<Task><Actions><Exec><Command>" + command + "</Command></Exec></Actions></Task>\r\n";
}

// Runs a task to its end in virtual time: a small coroutine stores the answer in out while the
// clock moves on until out is filled. For answers that need no event loop; awaitWithLoop below is
// for those that come from a worker thread.
template <typename T>
T await(sim::VirtualClock& clock, Task<T> task) {
    std::optional<T> out;
    // The lambda captures nothing and takes all it needs as parameters: a coroutine's parameters
    // are kept in its frame, while captures stay in the lambda object and would be lost if that
    // went first. The same shape is used wherever a task is driven here.
    auto drive = [](Task<T> t, std::optional<T>& o) -> Task<void> { o = co_await t; };
    auto d = drive(std::move(task), out);
    clock.advanceUntil([&] { return out.has_value(); }, 20'000, 10);
    EXPECT_TRUE(out.has_value());
    // Without an answer the expectation above has already failed; the default value lets the test
    // report that instead of reading an empty optional.
    return out.value_or(T{});
}

}  // namespace

// Decoding has to take &amp; last. "&amp;lt;" is the escaped form of the text "&lt;"; with &amp;
// decoded first it would become "&lt;" and then "<", one level too far. The string "&&amp;;"
// checks the same through both directions: it is escaped to "&amp;&amp;amp;;" and must come back
// unchanged.
TEST(AutostartText, EscapeRoundTripAndTheAmpersandLast) {
    EXPECT_EQ(WinAutostart::_esc("a<b>\"c\"&'d'"), "a&lt;b&gt;&quot;c&quot;&amp;&apos;d&apos;");
    EXPECT_EQ(WinAutostart::_unesc("a&lt;b&gt;&quot;c&quot;&amp;&apos;d&apos;"), "a<b>\"c\"&'d'");
    EXPECT_EQ(WinAutostart::_unesc("&amp;lt;"), "&lt;");
    for (const std::string& s : std::vector<std::string>{"", "plain", "&&amp;;", "<<>>", kExe}) EXPECT_EQ(WinAutostart::_unesc(WinAutostart::_esc(s)), s);
}

// The expected strings carry their length, because UTF-16 text holds zero bytes at which a plain C
// string would end. Worked case for the pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits
// 0x3D give D83D and whose lower ten bits 0x200 give DE00, each written low byte first.
TEST(AutostartText, Utf16leWithByteOrderMark) {
    EXPECT_EQ(WinAutostart::_utf16leBom("A"), std::string("\xFF\xFE\x41\x00", 4));
    EXPECT_EQ(WinAutostart::_utf16leBom("\xC3\xA9"), std::string("\xFF\xFE\xE9\x00", 4));
    EXPECT_EQ(WinAutostart::_utf16leBom("\xF0\x9F\x98\x80"), std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
    EXPECT_EQ(WinAutostart::_utf16leBom("\xFF"), std::string("\xFF\xFE\xFD\xFF", 4));  // not UTF-8: U+FFFD
}

// The whole text is compared, so a changed tag, space or line end shows up here. The heading names
// UTF-16 although the string itself is UTF-8: the two agree only after _utf16leBom has turned it
// into the file's bytes.
TEST(AutostartText, TaskXmlLines) {
    const std::string xml = WinAutostart::taskXml(kExe, kUser);
    // Escaped by hand and not through _esc, so a mistake there cannot cancel itself out in the
    // comparison.
    const std::string exe = "C:\\Users\\Jo &amp; &apos;Al&apos;\\\xF0\x9F\x98\x80\\quorvex_app.exe";
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
              "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
              "  <RegistrationInfo><Description>Quorvex</Description></RegistrationInfo>\n"
              "  <Triggers><LogonTrigger><Enabled>true</Enabled><UserId>DESK\\jo</UserId></LogonTrigger></Triggers>\n"
              "  <Principals><Principal id=\"Author\"><UserId>DESK\\jo</UserId><LogonType>InteractiveToken</LogonType>"
              "<RunLevel>HighestAvailable</RunLevel></Principal></Principals>\n"
              "  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>false"
              "</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><ExecutionTimeLimit>PT0S"
              "</ExecutionTimeLimit><Enabled>true</Enabled></Settings>\n"
              "  <Actions Context=\"Author\"><Exec><Command>" + exe +
                  "</Command><Arguments>--autostart</Arguments></Exec></Actions>\n"
              "</Task>\n");
    // Writer and reader must agree: the command in the XML is escaped, kExe is not, and the check
    // has to decode before it compares.
    EXPECT_TRUE(WinAutostart::xmlTroDungExe(xml, kExe));
}

// The check ignores letter case, quotes around the stored command, whether escaped or bare, and
// spaces around the path asked for. In the first row the command is decoded, loses its quotes and
// then equals the lower-case path. XML without a command matches nothing.
TEST(AutostartText, CommandMatch) {
    struct Case {
        std::string xml, exe;
        bool match;
    };
    const Case cases[] = {
        {queryXml("&quot;C:\\Program Files\\X\\App.exe&quot;"), "c:\\program files\\x\\app.exe", true},
        {queryXml("\"C:\\Program Files\\X\\App.exe\""), " C:\\PROGRAM FILES\\X\\APP.EXE ", true},
        {queryXml("C:\\Other\\App.exe"), "C:\\Program Files\\X\\App.exe", false},
        {"<Task><Exec></Exec></Task>", "C:\\x.exe", false},
        {queryXml("C:\\a.exe") + queryXml("C:\\b.exe"), "C:\\b.exe", false},  // the first command counts
    };
    for (const auto& c : cases) EXPECT_EQ(WinAutostart::xmlTroDungExe(c.xml, c.exe), c.match) << c.xml;
}

// The real tools are played by the fake tool: every command line exactly.
TEST(WinAutostartTools, ExactCommandLines) {
    sim::FakeToolFolder tools;
    ASSERT_TRUE(tools.isValid());
    tools.useAsSystemFolder();
    QtProcessRunner runner;
    // This test runs on the program's own clock, since the fake tool's calls take real time;
    // QCoro::waitFor turns the event loop until each answer is in.
    WinAutostart a(runner, env(tools.controlDir()), Clock::instance());
    std::string escapedExe;  // the fake tool's scripts read "\\" as one backslash
    for (char c : WinAutostart::_esc(kExe)) escapedExe += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The stored command is this program's, so the query that follows each create confirms it, and
    // enable and the migration can succeed.
    tools.script("schtasks", "stdout", "<Task><Exec><Command>" + escapedExe + "</Command></Exec></Task>");
    // The text shows a Run value but holds no REG_BINARY data, so nothing in it marks the old
    // entry as disabled and the migration ends with the task switched on.
    tools.script("reg", "query.stdout", "\\nHKEY_CURRENT_USER\\\\...\\\\Run\\n    Quorvex    REG_SZ    \\\"C:\\\\old.exe\\\"\\n");

    EXPECT_TRUE(QCoro::waitFor(a.isEnabled()));
    EXPECT_TRUE(QCoro::waitFor(a.enable()));
    EXPECT_TRUE(QCoro::waitFor(a.disable()));
    EXPECT_EQ(QCoro::waitFor(a.migrateLegacyRun()), DiCuRun::xoaCuVaBat);

    const auto lines = tools.callLines();
    // Ten calls: one query for isEnabled, create and query for enable, one delete for disable,
    // which needs no query once the delete has worked, and six for the migration. An assertion,
    // because the lines below index into the list.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "schtasks /query /tn Quorvex AutoStart /xml");
    // The file name has a part that is not fixed, so only its start and end are compared. The task
    // name holds a space but is a single argument; the recorded line merely joins the arguments.
    EXPECT_THAT(lines[1], ::testing::StartsWith("schtasks /create /tn Quorvex AutoStart /xml " + tools.controlDir() +
                                                "/quorvex_autostart_task-"));
    EXPECT_THAT(lines[1], ::testing::EndsWith(".xml /f"));
    EXPECT_EQ(lines[2], "schtasks /query /tn Quorvex AutoStart /xml");
    EXPECT_EQ(lines[3], "schtasks /delete /tn Quorvex AutoStart /f");
    // The migration reads both values before it deletes either, as the StartupApproved data
    // decides whether the new task is made and would be gone afterwards. The task is created only
    // after both deletes.
    EXPECT_EQ(lines[4], "reg query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v Quorvex");
    EXPECT_EQ(lines[5],
              "reg query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run /v Quorvex");
    EXPECT_EQ(lines[6], "reg delete HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v Quorvex /f");
    EXPECT_EQ(lines[7],
              "reg delete HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run /v Quorvex /f");
    EXPECT_THAT(lines[8], ::testing::StartsWith("schtasks /create /tn Quorvex AutoStart /xml "));
    EXPECT_EQ(lines[9], "schtasks /query /tn Quorvex AutoStart /xml");
    // schtasks read the task file's bytes; every task file is gone after its call.
    EXPECT_EQ(tools.lastConfig("schtasks"), WinAutostart::_utf16leBom(WinAutostart::taskXml(kExe, kUser)));
    for (const auto& call : tools.callsOf("schtasks"))
        if (call.args.size() > 4 && call.args[0] == "/create") {
            // Argument 4 is the file's path, after /create, /tn, the task name and /xml. The size
            // check above keeps the index in range.
            EXPECT_FALSE(QFile::exists(QString::fromStdString(call.args[4])));
        }
}

// Stops enable in the middle of its create call to look at the file while the tool would be
// reading it, then lets the call end and checks that the file has gone.
TEST(WinAutostart, TaskFileHoldsTheXmlBytesDuringTheCallOnly) {
    sim::VirtualClock clock;
    sim::FakeProcessRunner runner(clock);
    QTemporaryDir temp;
    WinAutostart a(runner, env(temp.path().toStdString()), clock);
    // One answer serves both calls: create needs only the exit code 0, and the query after it
    // finds this program's command.
    runner.results["schtasks"] = answer(0, queryXml(kExe));
    runner.holdOn("run");
    std::optional<bool> done;
    auto drive = [](Task<bool> t, std::optional<bool>& o) -> Task<void> { o = co_await t; };
    auto d = drive(a.enable(), done);
    // Runs enable up to the held call. Just one call may have been made by then: the query has to
    // wait for create to end.
    clock.runPending();
    ASSERT_EQ(runner.specs.size(), 1u);
    const std::string file = runner.specs[0].args.at(4);
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), WinAutostart::_utf16leBom(WinAutostart::taskXml(kExe, kUser)));
    f.close();
    // Lets the held create finish; the next line is for the query that follows, which would
    // otherwise have to be released as well.
    runner.release("run");
    runner.answerNormally("run");
    clock.advanceUntil([&] { return done.has_value(); }, 1000);
    EXPECT_EQ(done, std::optional<bool>(true));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

// What counts is whether a task of this program is left, not whether the delete worked. After a
// failed delete the query decides: exit code 1 means there is no task, another program's command
// is no concern of ours, and a query that could not run leaves the matter open, which is reported
// as false.
TEST(WinAutostart, DisableDecisions) {
    struct Case {
        const char* name;
        std::vector<ProcessResult> answers;  // delete, then query
        bool expected;
    };
    ProcessResult failed;  // did not start: code -1
    const Case cases[] = {
        {"deleted", {answer(0)}, true},
        {"delete failed, no task", {answer(1), answer(1)}, true},
        {"delete failed, query failed", {answer(1), failed}, false},
        {"delete failed, task of another program", {answer(1), answer(0, queryXml("C:\\other.exe"))}, true},
        {"delete failed, task still ours", {answer(1), answer(0, queryXml(kExe))}, false},
    };
    for (const auto& c : cases) {
        sim::VirtualClock clock;
        sim::FakeProcessRunner runner(clock);
        // Queued answers are handed out in order, so the first goes to the delete and the second
        // to the query.
        for (const auto& r : c.answers) runner.queued["schtasks"].push_back(r);
        WinAutostart a(runner, env(), clock);
        EXPECT_EQ(await(clock, a.disable()), c.expected) << c.name;
    }
}

// Covers the three outcomes. khong leaves the registry and the task alone; xoaCuVaBat deletes the
// old values and creates the task; xoaCu deletes them without creating one, so an entry that was
// switched off does not come back switched on.
TEST(WinAutostart, MigrationTable) {
    const std::string runSz = "\r\nHKEY_CURRENT_USER\\...\\Run\r\n    Quorvex    REG_SZ    \"C:\\q\\quorvex_app.exe\"\r\n";
    const std::string runExpand = "    Quorvex    REG_EXPAND_SZ    %LOCALAPPDATA%\\q.exe\r\n";
    // The value exists but has no command in it, which must count the same as no value.
    const std::string runEmpty = "    Quorvex    REG_SZ    \r\n";
    // Only the first byte changes between the rows, 02 for enabled and 03 for disabled; the rest
    // stays zero.
    auto approved = [](const char* firstByte) {
        return std::string("    Quorvex    REG_BINARY    ") + firstByte + "0000000000000000000000\r\n";
    };
    struct Case {
        const char* name;
        ProcessResult run, approvedQuery;
        DiCuRun expected;
        bool deletes;
    };
    const Case cases[] = {
        {"no Run value", answer(1), answer(1), DiCuRun::khong, false},
        {"Run value with empty data", answer(0, runEmpty), answer(1), DiCuRun::khong, false},
        {"enabled, no StartupApproved value", answer(0, runSz), answer(1), DiCuRun::xoaCuVaBat, true},
        {"enabled (02)", answer(0, runExpand), answer(0, approved("02")), DiCuRun::xoaCuVaBat, true},
        {"disabled (03)", answer(0, runSz), answer(0, approved("03")), DiCuRun::xoaCu, true},
        {"unreadable StartupApproved", answer(0, runSz), answer(0, "garbage"), DiCuRun::xoaCuVaBat, true},
    };
    for (const auto& c : cases) {
        sim::VirtualClock clock;
        sim::FakeProcessRunner runner(clock);
        // The order is the one in which the migration calls reg: the Run query, the
        // StartupApproved query, then the two deletes. Rows that end in khong leave the delete
        // answers unused.
        runner.queued["reg"] = {c.run, c.approvedQuery, answer(0), answer(0)};
        runner.results["schtasks"] = answer(0, queryXml(kExe));
        WinAutostart a(runner, env(), clock);
        EXPECT_EQ(await(clock, a.migrateLegacyRun()), c.expected) << c.name;
        const auto lines = runner.commandLines();
        const auto deletes = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("reg delete", 0) == 0; });
        // Two or none: the StartupApproved value is deleted along with the Run value even when its
        // query found nothing, as in the third row.
        EXPECT_EQ(deletes, c.deletes ? 2 : 0) << c.name;
        const auto creates = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("schtasks /create", 0) == 0; });
        EXPECT_EQ(creates, c.expected == DiCuRun::xoaCuVaBat ? 1 : 0) << c.name;
    }
}

// "--remove-autostart": the task and both legacy values; reg answers 1 for a value
// that is not there.
TEST(WinAutostart, RemoveAllDecisions) {
    struct Case {
        const char* name;
        std::vector<ProcessResult> schtasks;  // delete, then query
        std::vector<ProcessResult> reg;       // per key: delete, then query when not deleted
        bool expected;
    };
    ProcessResult failed;
    // The reg answers are used up key by key. With no legacy values each delete fails and its
    // query answers 1, so four answers are taken. With the Run value still there, the first two
    // belong to Run and the third is the delete for StartupApproved. A reg that did not start
    // cannot show that a value is gone, so the result is false.
    const Case cases[] = {
        {"all deleted", {answer(0)}, {answer(0), answer(0)}, true},
        {"no legacy values", {answer(0)}, {answer(1), answer(1), answer(1), answer(1)}, true},
        {"Run value still there", {answer(0)}, {answer(1), answer(0, "    Quorvex    REG_SZ    x\r\n"), answer(0)},
         false},
        {"reg did not run", {answer(0)}, {failed, failed, failed, failed}, false},
        {"task still ours", {answer(1), answer(0, queryXml(kExe))}, {answer(0), answer(0)}, false},
    };
    for (const auto& c : cases) {
        sim::VirtualClock clock;
        sim::FakeProcessRunner runner(clock);
        runner.queued["schtasks"] = {c.schtasks.begin(), c.schtasks.end()};
        runner.queued["reg"] = {c.reg.begin(), c.reg.end()};
        WinAutostart a(runner, env(), clock);
        EXPECT_EQ(await(clock, a.removeAll()), c.expected) << c.name;
        const auto lines = runner.commandLines();
        ASSERT_FALSE(lines.empty()) << c.name;
        // The task goes first, and the registry values are still tried when it could not be
        // removed, as the last row shows.
        EXPECT_EQ(lines.front(), "schtasks /delete /tn Quorvex AutoStart /f") << c.name;
        const auto deletes =
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("reg delete", 0) == 0; });
        EXPECT_EQ(deletes, 2) << c.name;  // both keys are tried whatever the first answered
    }
}

// A tool that never ends: each call gives up after 10 s of virtual time; the
// process is not killed.
TEST(WinAutostart, HangingToolGivesUpWithinTheBound) {
    sim::VirtualClock clock;
    sim::FakeProcessRunner runner(clock);
    runner.hangOn("run");
    WinAutostart a(runner, env(), clock);
    const std::int64_t t0 = clock.elapsed();
    EXPECT_FALSE(await(clock, a.isEnabled()));
    // await moves the clock in steps of 10 ms, so the end may be noticed up to one step after the
    // bound.
    EXPECT_LE(clock.elapsed() - t0, WinAutostart::kToolLimitMs + 10);
    // Neither the delete nor a query can answer, so nothing shows that the task is gone and the
    // result has to be false.
    EXPECT_FALSE(await(clock, a.disable()));
    // The bound is kept by WinAutostart and not handed to the runner: a timeout of 0 in the spec
    // asks for no limit there.
    for (const auto& s : runner.specs) EXPECT_EQ(s.timeoutMs, 0) << "a tool past the bound is left running";
}

namespace {

// Drives a task whose answer comes from a worker thread through Qt's loop: the
// worker runs in real time, the bound in virtual time, so virtual time moves
// only after the worker had its chance to answer.
template <typename T>
T awaitWithLoop(sim::VirtualClock& clock, Task<T> task) {
    std::optional<T> out;
    auto drive = [](Task<T> t, std::optional<T>& o) -> Task<void> { o = co_await t; };
    auto d = drive(std::move(task), out);
    // 2000 turns of 10 ms are 20 s of virtual time, twice the 10 s bound, so a task that gives up
    // still ends inside the loop. A busy worker gets up to 5 ms of real time a turn, about 5 s
    // before the bound falls.
    for (int i = 0; !out && i < 2000; ++i) {
        QThreadPool::globalInstance()->waitForDone(5);
        // The worker's answer comes back through this thread's event loop; without this the task
        // would not go on even with the worker finished.
        QCoreApplication::processEvents();
        if (!out) clock.advance(10);
    }
    EXPECT_TRUE(out.has_value());
    return out.value_or(T{});
}

// No single-byte Windows code page holds all three scripts, so this path survives only if it is
// kept as Unicode from the reader to the comparison. The bytes are written out so that the
// encoding of the source does not matter.
const std::string kWideExe = "C:\\Ch\xC6\xB0\xC6\xA1ng tr\xC3\xACnh\\\xCE\x94\xCE\xB5\xCE\xBB\xCF\x86\xCE\xBF\xCE\xAF "
                             "\xE4\xB8\xAD\xE6\x96\x87\\quorvex_app.exe";  // Vietnamese, Greek, Chinese

}  // namespace

// The stored task comes from the Task Scheduler's reader, its letters as stored:
// no schtasks query is run.
TEST(WinAutostartScheduler, TheStoredTaskIsReadThroughTheScheduler) {
    struct Case {
        const char* name;
        StoredTask stored;
        bool enabled;
    };
    // Only a task found with this program's command counts as enabled; an answer that cannot be
    // told is reported as not enabled.
    const Case cases[] = {
        {"ours", {StoredTask::State::found, queryXml(WinAutostart::_esc(kWideExe))}, true},
        {"another program", {StoredTask::State::found, queryXml("C:\\other.exe")}, false},
        {"none", {StoredTask::State::absent, ""}, false},
        {"cannot be told", {StoredTask::State::unknown, ""}, false},
    };
    for (const auto& c : cases) {
        sim::VirtualClock clock;
        sim::FakeProcessRunner runner(clock);
        std::vector<std::string> asked;
        WinAutostart a(runner, {kWideExe, kUser, "/tmp"}, clock, [&](const std::string& name) {
            asked.push_back(name);
            return c.stored;
        });
        EXPECT_EQ(awaitWithLoop(clock, a.isEnabled()), c.enabled) << c.name;
        // Asked exactly once, and by the same task name that the schtasks calls use.
        EXPECT_THAT(asked, ElementsAre("Quorvex AutoStart")) << c.name;
        EXPECT_TRUE(runner.specs.empty()) << c.name;
    }
}

// disable when schtasks could not delete: the scheduler's answer decides.
TEST(WinAutostartScheduler, DisableDecisions) {
    struct Case {
        const char* name;
        StoredTask stored;
        bool expected;
    };
    // absent and unknown part ways here: with no task the aim of disable is reached, while an
    // unknown state might hide a task that is still ours.
    const Case cases[] = {
        {"no task", {StoredTask::State::absent, ""}, true},
        {"cannot be told", {StoredTask::State::unknown, ""}, false},
        {"task of another program", {StoredTask::State::found, queryXml("C:\\other.exe")}, true},
        {"task still ours", {StoredTask::State::found, queryXml(WinAutostart::_esc(kWideExe))}, false},
    };
    for (const auto& c : cases) {
        sim::VirtualClock clock;
        sim::FakeProcessRunner runner(clock);
        runner.queued["schtasks"].push_back(answer(1));
        WinAutostart a(runner, {kWideExe, kUser, "/tmp"}, clock, [&](const std::string&) { return c.stored; });
        EXPECT_EQ(awaitWithLoop(clock, a.disable()), c.expected) << c.name;
        EXPECT_THAT(runner.commandLines(), ElementsAre("schtasks /delete /tn Quorvex AutoStart /f")) << c.name;
    }
}

// A scheduler that never answers: the read gives up after 10 s; the caller goes on.
TEST(WinAutostartScheduler, ASchedulerThatNeverAnswersGivesUpWithinTheBound) {
    sim::VirtualClock clock;
    sim::FakeProcessRunner runner(clock);
    // asked tells the test that the worker has entered the reader, and release keeps it there. The
    // waiting side is a shared_future because the reader must be copyable, which a lambda holding
    // a plain future is not.
    std::promise<void> asked, release;
    std::future<void> wasAsked = asked.get_future();
    std::shared_future<void> released = release.get_future().share();
    WinAutostart a(runner, {kWideExe, kUser, "/tmp"}, clock, [&asked, released](const std::string&) {
        // A promise can be set only once, so a second question to the reader would throw.
        asked.set_value();
        released.wait();
        // This answer would mean enabled. It differs from the false given at the bound, so a late
        // answer that was taken up would be seen.
        return StoredTask{StoredTask::State::found, queryXml(WinAutostart::_esc(kWideExe))};
    });
    std::optional<bool> out;
    auto drive = [](Task<bool> t, std::optional<bool>& o) -> Task<void> { o = co_await t; };
    auto d = drive(a.isEnabled(), out);
    // A wait in real time: the clock may move only once the question is open, or the bound could
    // pass before the worker had started.
    ASSERT_EQ(wasAsked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // One millisecond short of the bound there must be no answer yet; the single millisecond added
    // below brings it.
    clock.advance(WinAutostart::kToolLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(out.has_value());
    clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(out, std::optional<bool>(false));
    // The late answer, once let go, finds no one waiting and changes nothing.
    release.set_value();
    // Waits without a limit, so the worker has left the reader before the test's locals go, and
    // the loop then gets the chance to deliver what it returned.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(out, std::optional<bool>(false));
    EXPECT_TRUE(runner.specs.empty());
}
