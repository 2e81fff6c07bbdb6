#pragma once
// What the tunnel tests over the real tool programs share: a runner that counts
// its runs in flight, and the pump that lets real events run while anything is
// at work and moves virtual time otherwise.
#include "base/async/Task.h"
#include "platform/ports/ProcessRunner.h"
#include "sim/clock/VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <vector>

namespace qx::test {

// Lists the children it started; the count outlives the runner for runs still suspended.
class CountingRunner final : public ProcessRunner {
public:
    explicit CountingRunner(ProcessRunner& inner) : inner_(inner) {}
    Task<ProcessResult> run(ProcessSpec spec) override { return counted(&inner_, runs_, std::move(spec)); }
    std::unique_ptr<ChildProcess> start(ProcessSpec spec) override {
        auto c = inner_.start(std::move(spec));
        children.push_back(c.get());
        return c;
    }
    int inFlight() const { return *runs_; }
    std::vector<ChildProcess*> children;

private:
    static Task<ProcessResult> counted(ProcessRunner* inner, std::shared_ptr<int> runs, ProcessSpec spec) {
        ++*runs;
        ProcessResult r = co_await inner->run(std::move(spec));
        --*runs;
        co_return r;
    }
    ProcessRunner& inner_;
    std::shared_ptr<int> runs_ = std::make_shared<int>(0);
};

// Real events while busy(), else virtual time in 10 ms steps, until pred(); bounded in
// virtual and in real time (30 s).
template <typename Busy, typename Pred>
bool pumpUntil(sim::VirtualClock& clock, Busy busy, Pred pred, std::int64_t maxVirtualMs) {
    QElapsedTimer real;
    real.start();
    const std::int64_t end = clock.elapsed() + maxVirtualMs;
    while (!pred() && real.elapsed() < 30'000) {
        if (busy()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        } else {
            QCoreApplication::processEvents();
            if (clock.elapsed() >= end) break;
            clock.advance(10);
        }
    }
    return pred();
}

}  // namespace qx::test
