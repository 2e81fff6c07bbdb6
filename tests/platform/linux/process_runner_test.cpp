#include "base/async/Combinators.h"
#include "base/async/QtClock.h"
#include "platform/linux/QtProcessRunner.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace qx;

namespace {
ProcessResult runNow(QtProcessRunner& r, ProcessSpec spec) { return QCoro::waitFor(r.run(std::move(spec))); }

// Gone, or a zombie nobody has reaped yet: it runs no more.
bool ended(long pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray s = stat.readAll();
    const auto close = s.lastIndexOf(')');
    return close > 0 && close + 2 < s.size() && s[close + 2] == 'Z';
}

bool endsWithin(long pid, int maxMs) {
    QElapsedTimer t;
    t.start();
    while (!ended(pid)) {
        if (t.elapsed() > maxMs) return false;
        QThread::msleep(20);
    }
    return true;
}
}  // namespace

TEST(QtProcessRunner, ExitCodeAndBothOutputs) {
    QtClock clock;
    QtProcessRunner runner(clock);
    auto r = runNow(runner, {"/bin/sh", {"-c", "printf 'hi\\n'; printf 'oops' >&2; exit 3"}});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "hi\n");
    EXPECT_EQ(r.err, "oops");
    EXPECT_FALSE(r.ok());
    auto args = runNow(runner, {"/bin/echo", {"a b", "c;d", "$HOME"}});
    EXPECT_EQ(args.out, "a b c;d $HOME\n");  // arguments reach the program verbatim, no shell
}

// Output is UTF-8 whatever the program wrote: letters pass through, a stray
// byte becomes U+FFFD, and a letter split across reads arrives whole.
TEST(QtProcessRunner, OutputIsUtf8) {
    QtClock clock;
    QtProcessRunner runner(clock);
    auto r = runNow(runner, {"/bin/sh", {"-c", "printf '\\304\\220\\341\\273\\251c.exe|/opt/Ch\\306\\260\\306\\241ng\\n'; "
                                               "printf 'a\\377b' >&2"}});
    EXPECT_EQ(r.out, "\xC4\x90\xE1\xBB\xA9" "c.exe|/opt/Ch\xC6\xB0\xC6\xA1ng\n");
    EXPECT_EQ(r.err, "a\xEF\xBF\xBD" "b");

    ProcessSpec streamed{"/bin/sh", {"-c", "printf '\\341\\273'; sleep 0.3; printf '\\251|\\377\\n'"}};
    std::string chunks;
    streamed.onStdout = [&](const std::string& c) { chunks += c; };
    auto child = runner.start(std::move(streamed));
    ASSERT_EQ(QCoro::waitFor(withTimeout(clock, child->finished(), 10000)), std::optional<int>(0));
    EXPECT_EQ(chunks, "\xE1\xBB\xA9|\xEF\xBF\xBD\n");
}

TEST(QtProcessRunner, MissingProgramDoesNotStart) {
    QtClock clock;
    QtProcessRunner runner(clock);
    auto r = runNow(runner, {"/nonexistent/tool", {}});
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.empty());
}

TEST(QtProcessRunner, TimeLimitKillsTheProcess) {
    QtClock clock;
    QtProcessRunner runner(clock);
    QElapsedTimer t;
    t.start();
    ProcessSpec spec{"/bin/sleep", {"20"}};
    spec.timeoutMs = 150;
    auto r = runNow(runner, spec);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
    EXPECT_LT(t.elapsed(), 5000);
}

TEST(QtProcessRunner, LongRunningChildReportsExitAndCanBeKilled) {
    QtClock clock;
    QtProcessRunner runner(clock);
    auto child = runner.start({"/bin/sleep", {"20"}});
    ASSERT_TRUE(child->started());
    EXPECT_TRUE(child->isRunning());
    EXPECT_GT(child->pid(), 0);
    bool exited = false;
    child->onExit([&](int, bool) { exited = true; });
    child->kill();
    const int code = QCoro::waitFor(child->finished());
    EXPECT_TRUE(exited);
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(child->isRunning());

    // A chatty child does not block: its output goes to the null device.
    auto chatty = runner.start({"/bin/sh", {"-c", "head -c 4000000 /dev/zero; exit 7"}});
    EXPECT_EQ(QCoro::waitFor(withTimeout(clock, chatty->finished(), 10000)), std::optional<int>(7));

    auto missing = runner.start({"/nonexistent/engine", {}});
    EXPECT_FALSE(missing->started());
}

// kill() and the time limit end what the program started too (yt-dlp's own
// ffmpeg), not only the program.
TEST(QtProcessRunner, KillAndTheTimeLimitEndTheWholeTree) {
    QtClock clock;
    QtProcessRunner runner(clock);
    QTemporaryDir dir;
    const std::string pidFile = dir.filePath("grandchild").toStdString();
    const std::string script = "sleep 30 & echo $! > '" + pidFile + "'; wait";
    auto grandchild = [&]() -> long {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QFile f(QString::fromStdString(pidFile));
            if (f.open(QIODevice::ReadOnly)) {
                const long pid = f.readAll().trimmed().toLong();
                if (pid > 0) return pid;
            }
            QThread::msleep(20);
        }
        return 0;
    };

    auto child = runner.start({"/bin/sh", {"-c", script}});
    const long started = grandchild();
    ASSERT_GT(started, 0);
    child->kill();
    EXPECT_EQ(QCoro::waitFor(withTimeout(clock, child->finished(), 10000)), std::optional<int>(-1));
    EXPECT_TRUE(endsWithin(started, 10000)) << "the grandchild outlived kill()";

    QFile::remove(QString::fromStdString(pidFile));
    ProcessSpec limited{"/bin/sh", {"-c", script}};
    limited.timeoutMs = 1000;
    const ProcessResult r = runNow(runner, limited);
    EXPECT_TRUE(r.timedOut);
    const long second = grandchild();
    ASSERT_GT(second, 0);
    EXPECT_TRUE(endsWithin(second, 10000)) << "the grandchild outlived the time limit";
}

// Starting returns at once; a program the system refuses to run (here a file
// with no interpreter line) is reported later, as an exit, on the event loop.
TEST(QtProcessRunner, StartDoesNotWaitAndALateFailureArrivesAsAnExit) {
    QtClock clock;
    QtProcessRunner runner(clock);
    QTemporaryDir dir;
    const QString path = dir.filePath("not-a-program");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x7f\x01garbage");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto child = runner.start({path.toStdString(), {}});
    bool exited = false, crashedFlag = false;
    child->onExit([&](int, bool crashed) {
        exited = true;
        crashedFlag = crashed;
    });
    EXPECT_FALSE(exited);  // nothing was awaited inside start()
    EXPECT_EQ(QCoro::waitFor(withTimeout(clock, child->finished(), 10000)), std::optional<int>(-1));
    EXPECT_TRUE(exited);
    EXPECT_TRUE(crashedFlag);
    EXPECT_FALSE(child->isRunning());
}

TEST(SystemTools, ResolvedUnderTheSystemFolderNeverThroughPath) {
    setSystemFolderForTests("/opt/fake-system32");
    EXPECT_EQ(systemToolPath("taskkill"), "/opt/fake-system32/taskkill");
    EXPECT_EQ(systemToolPath("WindowsPowerShell/v1.0/powershell"), "/opt/fake-system32/WindowsPowerShell/v1.0/powershell");
    setSystemFolderForTests("");
}
