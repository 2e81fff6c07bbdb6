// Time from AppState::toggleFromUi to the connected stage with everything real
// but the tunnel: the simulator process, the backend client, the store, the
// tunnel driver and the fake tunnel programs. The tunnel driver alone waits
// 400 ms after its stop sequence and then 1.5 s for the first WireGuard liveness
// tick, so 1.9 s is the floor; the summary lines give each median against it.
// The first server of the best list never answers the race (full accept queue);
// BM_ToggleToConnected presses with the server prewarmed at sign-in, while
// BM_ToggleToConnectedRaced drops the prewarmed server before each press, so
// the press itself asks for the best list and races it.
#include "E2eRig.h"

#include "app/core/tunnel/VpnTunnel.h"
#include "tests/core/state/LoopbackPorts.h"
#include "tests/support/AppStateTestAccess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qx::VpnConn;
using qx::e2e::E2eRig;
using qx::e2e::waitUntil;

constexpr double kFloorMs = double(qx::VpnTunnel::kConnectPauseMs + qx::VpnTunnel::kWireGuardWatchMs);

E2eRig* gRig = nullptr;
std::unique_ptr<qx::test::BlackHolePort> gSilent;
std::map<std::string, std::vector<double>> gSamples;

bool prepare(E2eRig& rig) {
    if (!rig.start()) return false;
    std::vector<nlohmann::json> preferred;
    for (const auto& s : rig.bestServers())
        if (!s.value("blockedHere", false)) preferred.push_back(s);
    if (preferred.size() < 2 || !rig.listenAt(preferred.back()["ipAddress"].get<std::string>())) return false;
    try {
        gSilent = std::make_unique<qx::test::BlackHolePort>(preferred.front()["ipAddress"].get<std::string>().c_str(),
                                                            qx::AppState::kProbePort);
    } catch (const std::exception& e) {
        rig.error = e.what();
        return false;
    }
    if (!rig.boot("wireguard") || !rig.run(rig.state->loginAnonymous())) return false;
    return waitUntil([&] { return !rig.state->servers().empty() && rig.state->prewarmServer(); }, 5000);
}

void toggleToConnected(benchmark::State& st, bool raced) {
    E2eRig& rig = *gRig;
    qx::AppState& s = *rig.state;
    std::vector<double>& samples = gSamples[raced ? "raced" : "prewarmed"];
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> onAt;
    const auto id = s.addListener([&] {
        if (s.conn() == VpnConn::on && !onAt) onAt = clock.nsecsElapsed();
    });
    for (auto _ : st) {
        onAt.reset();
        if (raced) {
            // No prewarmed server: the press asks for the best list and races it.
            waitUntil([&] { return !s.prewarming(); }, 3000);
            qx::AppStateTestAccess::prewarmServer(s).reset();
            qx::AppStateTestAccess::prewarmAt(s).reset();
        }
        const qint64 t0 = clock.nsecsElapsed();
        qx::spawn(s.toggleFromUi(), "bench");
        if (!waitUntil([&] { return onAt.has_value(); }, 10'000)) {
            st.SkipWithError("no connected stage within 10 s");
            break;
        }
        const double ms = double(*onAt - t0) / 1e6;
        st.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
        // Settle before the next press: the exit address lookup, then off and the
        // home address lookup 800 ms after it.
        waitUntil([&] { return !s.ip().empty(); }, 3000);
        qx::spawn(s.toggleFromUi(), "bench off");
        waitUntil([&] { return s.conn() == VpnConn::off && !s.tearingDown(); }, 5000);
        waitUntil([] { return false; }, 1200);
    }
    s.removeListener(id);
    st.counters["floor_ms"] = kFloorMs;
}

void BM_ToggleToConnected(benchmark::State& st) { toggleToConnected(st, false); }
void BM_ToggleToConnectedRaced(benchmark::State& st) { toggleToConnected(st, true); }
BENCHMARK(BM_ToggleToConnected)->UseManualTime()->Iterations(1)->Repetitions(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToggleToConnectedRaced)->UseManualTime()->Iterations(1)->Repetitions(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto rig = std::make_unique<E2eRig>();
    if (!prepare(*rig)) {
        std::fprintf(stderr, "e2e_bench: rig not ready: %s\n", rig->error.c_str());
        return 1;
    }
    gRig = rig.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [name, v] : gSamples) {
        if (v.empty()) continue;
        std::sort(v.begin(), v.end());
        const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        std::printf("toggle->connected (%s): median %.1f ms over %zu runs, floor %.0f ms, ratio %.3f (min %.1f, max %.1f)\n",
                    name.c_str(), median, v.size(), kFloorMs, median / kFloorMs, v.front(), v.back());
    }
    gRig = nullptr;
    rig.reset();
    gSilent.reset();
    return 0;
}
