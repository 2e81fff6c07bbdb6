// The best-server TCP race through the real prober: 20 loopback ports, 10 of
// which never answer (full accept queue). The choice is known as soon as the
// first answer cannot be tied any more, so the silent ports cost it nothing.
// Reported per repetition: the time until the winner and `ratio` (that time /
// the 1 s time-out; goal <= 0.02); the full race still ends at the time-out.
#include "base/async/Clock.h"
#include "app/core/state/AppState.h"
#include "app/core/state/RealAdapters.h"
#include "app/core/state/TcpRace.h"
#include "tests/core/state/LoopbackPorts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

using namespace qx;

namespace {

constexpr std::int64_t kTimeoutMs = AppState::kProbeTimeoutMs;

Task<void> winnerOf(TcpRace race, std::optional<std::size_t>* won, bool* done) {
    *won = co_await race.winner();
    *done = true;
}

Task<void> endOf(TcpRace race, bool* done) {
    std::vector<int> times = co_await race.times();
    (void)times;
    *done = true;
}

void spinUntil(const bool& done) {
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_TcpRace20Loopback10Silent(benchmark::State& state) {
    std::vector<std::unique_ptr<test::AnsweringPort>> answering;
    std::vector<std::unique_ptr<test::BlackHolePort>> silent;
    std::vector<TcpTarget> targets;
    for (int i = 0; i < 10; ++i) {
        answering.push_back(std::make_unique<test::AnsweringPort>());
        silent.push_back(std::make_unique<test::BlackHolePort>());
        // A silent port first: the winner has to wait until it can no longer tie.
        targets.push_back({"127.0.0.1", silent.back()->port()});
        targets.push_back({"127.0.0.1", answering.back()->port()});
    }
    QtTcpProber prober;
    double ratioSum = 0;
    int won = 0;
    for (auto _ : state) {
        bool chosen = false, ended = false;
        std::optional<std::size_t> winner;
        QElapsedTimer t;
        t.start();
        TcpRace race(Clock::instance(), prober, targets, kTimeoutMs);
        winnerOf(race, &winner, &chosen);
        spinUntil(chosen);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        ratioSum += ms / static_cast<double>(kTimeoutMs);
        if (winner && *winner % 2 == 1) ++won;
        // The silent probes end at the time-out; the next race starts after them.
        endOf(race, &ended);
        spinUntil(ended);
    }
    state.counters["ratio"] = ratioSum / static_cast<double>(state.iterations());
    state.counters["answering_won"] = won;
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
