#pragma once
// What the tunnel tests over the real tool programs share: a runner that counts
// its runs in flight, and the pump that lets real events run while anything is
// at work (a tool run, a request, an engine not yet up) and moves virtual time
// otherwise.
#include "base/async/Task.h"
#include "platform/ports/ProcessRunner.h"
#include "sim/clock/VirtualClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

namespace qx::test {

// Lists the children it started; the count outlives the runner for runs still
// suspended. A child the code under test has let go of reads as null, so a test
// never touches a freed handle.
class CountingRunner final : public ProcessRunner {
public:
    explicit CountingRunner(ProcessRunner& inner) : inner_(inner) {}
    Task<ProcessResult> run(ProcessSpec spec) override { return counted(&inner_, runs_, std::move(spec)); }
    std::unique_ptr<ChildProcess> start(ProcessSpec spec) override {
        auto c = std::make_unique<Tracked>(inner_.start(std::move(spec)), list_, list_->size());
        list_->push_back(c.get());
        return c;
    }
    int inFlight() const { return *runs_; }
    // Whether child i is still held and running.
    bool running(std::size_t i) const { return i < children.size() && children[i] && children[i]->isRunning(); }
    bool anyRunning() const {
        for (std::size_t i = 0; i < children.size(); ++i)
            if (running(i)) return true;
        return false;
    }
    void killAll() {
        for (std::size_t i = 0; i < children.size(); ++i)
            if (running(i)) children[i]->kill();
    }

private:
    class Tracked final : public ChildProcess {
    public:
        Tracked(std::unique_ptr<ChildProcess> inner, std::shared_ptr<std::vector<ChildProcess*>> list, std::size_t at)
            : inner_(std::move(inner)), list_(std::move(list)), at_(at) {}
        ~Tracked() override { (*list_)[at_] = nullptr; }
        bool started() const override { return inner_ && inner_->started(); }
        bool isRunning() const override { return inner_ && inner_->isRunning(); }
        std::int64_t pid() const override { return inner_ ? inner_->pid() : 0; }
        void kill() override {
            if (inner_) inner_->kill();
        }
        void onExit(std::function<void(int, bool)> cb) override {
            if (inner_) inner_->onExit(std::move(cb));
        }
        Task<int> finished() override { return inner_ ? inner_->finished() : never(); }

    private:
        static Task<int> never() { co_return -1; }
        std::unique_ptr<ChildProcess> inner_;
        std::shared_ptr<std::vector<ChildProcess*>> list_;
        std::size_t at_;
    };

    static Task<ProcessResult> counted(ProcessRunner* inner, std::shared_ptr<int> runs, ProcessSpec spec) {
        ++*runs;
        ProcessResult r = co_await inner->run(std::move(spec));
        --*runs;
        co_return r;
    }
    ProcessRunner& inner_;
    std::shared_ptr<int> runs_ = std::make_shared<int>(0);
    std::shared_ptr<std::vector<ChildProcess*>> list_ = std::make_shared<std::vector<ChildProcess*>>();

public:
    // In start order; null once let go of.
    const std::vector<ChildProcess*>& children = *list_;
};

// A launched engine that has not yet shown life: it lists its pid in the control
// folder's sing-box.pids once it has read its document (and opened its proxy).
inline bool engineStarting(const CountingRunner& runner, const std::string& controlDir) {
    if (runner.children.empty() || !runner.running(runner.children.size() - 1)) return false;
    QFile f(QString::fromStdString(controlDir + "/sing-box.pids"));
    const QByteArray pids = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return !pids.split('\n').contains(QByteArray::number(runner.children.back()->pid()));
}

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
