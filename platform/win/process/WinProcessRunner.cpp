// Adapter from the launcher's callbacks to the port's tasks. Nothing here waits:
// every result arrives through the poster on the event loop.
#include "platform/win/process/WinProcessRunner.h"

#include "base/async/Deferred.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <utility>
#include <vector>

namespace qx {

namespace {

win::LaunchSpec toLaunch(ProcessSpec spec, bool capture, std::int64_t timeoutMs) {
    win::LaunchSpec l;
    if (!capture) {  // only a started child hands its output over as it arrives
        l.onStdout = std::move(spec.onStdout);
        l.onStderr = std::move(spec.onStderr);
    }
    l.program = std::move(spec.program);
    l.args = std::move(spec.args);
    l.workingDir = std::move(spec.workingDir);
    l.environment = std::move(spec.environment);
    l.hideWindow = spec.hideWindow;
    l.outputCodePage = spec.outputCodePage;
    l.endsWithApp = spec.endsWithApp;
    l.captureOutput = capture;
    l.timeoutMs = timeoutMs;
    return l;
}

ProcessResult toResult(const win::LaunchOutcome& o) {
    ProcessResult r;
    r.started = o.started;
    r.timedOut = o.timedOut;
    r.crashed = o.crashed;
    r.exitCode = o.exitCode;
    r.out = o.out;
    r.err = o.err;
    r.error = o.error;
    return r;
}

// What a started child shares with the launcher's completion, so the child
// object may go before the process does.
struct ChildState {
    bool exited = false;
    int code = -1;
    bool crashed = false;
    std::vector<std::function<void(int, bool)>> callbacks;
    Deferred<int> done;

    void end(const win::LaunchOutcome& o) {
        if (exited) return;
        exited = true;
        crashed = o.crashed || !o.started;
        code = crashed ? -1 : o.exitCode;
        auto cbs = std::move(callbacks);
        callbacks.clear();
        for (auto& cb : cbs) cb(code, crashed);
        done.resolve(code);
    }
};

class WinChild final : public ChildProcess {
public:
    WinChild(std::shared_ptr<ChildState> state, std::shared_ptr<win::LaunchedProcess> process)
        : state_(std::move(state)), process_(std::move(process)) {}

    bool started() const override { return process_->started(); }
    bool isRunning() const override { return !state_->exited && process_->running(); }
    std::int64_t pid() const override { return process_->pid(); }
    void kill() override { process_->kill(); }
    void onExit(std::function<void(int, bool)> cb) override {
        if (state_->exited) {
            cb(state_->code, state_->crashed);
            return;
        }
        state_->callbacks.push_back(std::move(cb));
    }
    Task<int> finished() override { return state_->done.task(); }

private:
    std::shared_ptr<ChildState> state_;
    std::shared_ptr<win::LaunchedProcess> process_;
};

}  // namespace

WinProcessRunner::WinProcessRunner(win::ProcessLauncher& launcher, win::PostToLoop post, Clock& clock)
    : launcher_(launcher), post_(std::move(post)), clock_(clock) {}

Task<ProcessResult> WinProcessRunner::run(ProcessSpec spec) {
    Deferred<ProcessResult> done;
    const std::int64_t limit = spec.timeoutMs;
    auto process = launcher_.launch(toLaunch(std::move(spec), true, limit), clock_, post_,
                                    [done](const win::LaunchOutcome& o) mutable { done.resolve(toResult(o)); });
    ProcessResult r = co_await done;
    co_return r;
}

std::unique_ptr<ChildProcess> WinProcessRunner::start(ProcessSpec spec) {
    auto state = std::make_shared<ChildState>();
    auto process = launcher_.launch(toLaunch(std::move(spec), false, 0), clock_, post_,
                                    [state](const win::LaunchOutcome& o) { state->end(o); });
    return std::make_unique<WinChild>(state, process);
}

win::PostToLoop WinProcessRunner::loopPoster() {
    // Lives on the calling thread for the rest of the process; Qt queues the
    // jobs into that thread's loop whatever thread posts them.
    static QObject* receiver = new QObject();
    return [](std::function<void()> job) {
        QMetaObject::invokeMethod(receiver, std::move(job), Qt::QueuedConnection);
    };
}

}  // namespace qx
