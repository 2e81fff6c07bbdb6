// WinProcessRunner over a launcher that answers from another thread, as the
// Win32 watcher does: results arrive on the loop thread, outcomes map onto the
// port's result, children report their end once, even after their object is gone.
#include "base/async/Combinators.h"
#include "base/async/QtClock.h"
#include "platform/win/process/WinProcessRunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <thread>

using namespace qx;

namespace {

class ScriptedLauncher final : public win::ProcessLauncher {
public:
    struct Proc final : win::LaunchedProcess {
        bool started() const override { return true; }
        bool running() const override { return !ended; }
        std::int64_t pid() const override { return 4242; }
        void kill() override { killed = true; }
        std::atomic<bool> ended{false};
        std::atomic<bool> killed{false};
    };

    win::LaunchOutcome answer;
    win::LaunchSpec seen;
    std::shared_ptr<Proc> last;
    bool holdUntilKilled = false;

    std::shared_ptr<win::LaunchedProcess> launch(win::LaunchSpec spec, Clock&, win::PostToLoop post,
                                                 Done done) override {
        seen = spec;
        auto proc = std::make_shared<Proc>();
        last = proc;
        const win::LaunchOutcome o = answer;
        const bool hold = holdUntilKilled;
        std::thread([proc, o, hold, post, done]() mutable {
            while (hold && !proc->killed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            win::LaunchOutcome out = o;
            if (hold) out.killed = out.crashed = true;
            proc->ended = true;
            post([out, done] { done(out); });
        }).detach();
        return proc;
    }
};

struct Rig {
    QtClock clock;
    ScriptedLauncher launcher;
    WinProcessRunner runner{launcher, WinProcessRunner::loopPoster(), clock};
};

}  // namespace

TEST(WinProcessRunner, RunMapsTheOutcomeAndPassesTheSpecThrough) {
    Rig rig;
    rig.launcher.answer.started = true;
    rig.launcher.answer.exitCode = 3;
    rig.launcher.answer.out = std::string(1 << 20, 'o');
    rig.launcher.answer.err = "oops";
    ProcessSpec spec{"C:\\Windows\\System32\\schtasks.exe", {"/Query", "/TN", "Quorvex AutoStart"}};
    spec.timeoutMs = 10000;
    const ProcessResult r = QCoro::waitFor(rig.runner.run(spec));
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out.size(), 1u << 20);
    EXPECT_EQ(r.err, "oops");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(rig.launcher.seen.program, spec.program);
    EXPECT_EQ(rig.launcher.seen.args, spec.args);
    EXPECT_EQ(rig.launcher.seen.timeoutMs, 10000);
    EXPECT_TRUE(rig.launcher.seen.captureOutput);
    EXPECT_TRUE(rig.launcher.seen.hideWindow);

    rig.launcher.answer = {};
    rig.launcher.answer.started = true;
    rig.launcher.answer.timedOut = rig.launcher.answer.killed = rig.launcher.answer.crashed = true;
    rig.launcher.answer.error = "timed out";
    const ProcessResult late = QCoro::waitFor(rig.runner.run(spec));
    EXPECT_TRUE(late.timedOut);
    EXPECT_EQ(late.error, "timed out");

    rig.launcher.answer = {};
    rig.launcher.answer.error = "cannot start C:\\x.exe: not found";
    const ProcessResult missing = QCoro::waitFor(rig.runner.run({"C:\\x.exe", {}}));
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, "cannot start C:\\x.exe: not found");
}

TEST(WinProcessRunner, StartedChildReportsItsEndOnTheLoopThread) {
    Rig rig;
    rig.launcher.answer.started = true;
    rig.launcher.holdUntilKilled = true;
    auto child = rig.runner.start({"C:\\q\\sing-box.exe", {"run", "-c", "C:\\t\\quorvex-sb.json"}});
    EXPECT_FALSE(rig.launcher.seen.captureOutput);  // a long-running child's output goes nowhere
    EXPECT_EQ(rig.launcher.seen.timeoutMs, 0);
    EXPECT_TRUE(child->started());
    EXPECT_TRUE(child->isRunning());
    EXPECT_EQ(child->pid(), 4242);
    int calls = 0;
    bool crashed = false;
    QThread* exitThread = nullptr;
    child->onExit([&](int, bool c) {
        ++calls;
        crashed = c;
        exitThread = QThread::currentThread();
    });
    child->kill();
    EXPECT_EQ(QCoro::waitFor(withTimeout(rig.clock, child->finished(), 5000)), std::optional<int>(-1));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(crashed);
    EXPECT_EQ(exitThread, QThread::currentThread());
    EXPECT_FALSE(child->isRunning());
    bool late = false;
    child->onExit([&](int code, bool) { late = code == -1; });  // after the end: at once
    EXPECT_TRUE(late);
}

TEST(WinProcessRunner, ChildObjectMayGoBeforeTheProcess) {
    Rig rig;
    rig.launcher.answer.started = true;
    rig.launcher.answer.exitCode = 0;
    rig.launcher.holdUntilKilled = true;
    auto child = rig.runner.start({"C:\\q\\sing-box.exe", {}});
    auto proc = rig.launcher.last;
    child.reset();  // the process keeps running; its end later touches nothing freed
    proc->kill();
    QElapsedTimer t;
    t.start();
    while (!proc->ended && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);  // the posted end runs
    EXPECT_TRUE(proc->ended);
}
