// The best-server TCP race through the real prober: 20 loopback ports, 10 of
// which never answer (full accept queue). The race waits for every probe, so the
// whole race should cost about one time-out. Reported: time and `ratio`
// (race time / time-out; goal <= 1.1).
#include "app/core/state/AppState.h"
#include "app/core/state/RealAdapters.h"
#include "app/core/state/TcpRace.h"
#include "tests/core/state/LoopbackPorts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qx;

namespace {

constexpr std::int64_t kTimeoutMs = AppState::kProbeTimeoutMs;

Task<void> raceOnce(TcpProber* prober, std::vector<TcpTarget> targets, bool* done, int* answered) {
    std::vector<int> times = co_await raceTcp(*prober, std::move(targets), kTimeoutMs);
    *answered = 0;
    for (int t : times)
        if (t < kNoAnswerMs) ++*answered;
    *done = true;
}

void BM_TcpRace20Loopback10Silent(benchmark::State& state) {
    std::vector<std::unique_ptr<test::AnsweringPort>> answering;
    std::vector<std::unique_ptr<test::BlackHolePort>> silent;
    std::vector<TcpTarget> targets;
    for (int i = 0; i < 10; ++i) {
        answering.push_back(std::make_unique<test::AnsweringPort>());
        silent.push_back(std::make_unique<test::BlackHolePort>());
        targets.push_back({"127.0.0.1", answering.back()->port()});
        targets.push_back({"127.0.0.1", silent.back()->port()});
    }
    QtTcpProber prober;
    double ratioSum = 0;
    int answered = 0;
    for (auto _ : state) {
        bool done = false;
        QElapsedTimer t;
        t.start();
        raceOnce(&prober, targets, &done, &answered);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        ratioSum += ms / static_cast<double>(kTimeoutMs);
    }
    state.counters["ratio"] = ratioSum / static_cast<double>(state.iterations());
    state.counters["answered"] = answered;
}
BENCHMARK(BM_TcpRace20Loopback10Silent)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
