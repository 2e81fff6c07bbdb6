#include "base/async/Combinators.h"
#include "app/core/game/LatencyProbes.h"

#include <memory>

namespace qx {

namespace {

struct Measurement {
    DirectLatencyMap result;
};

Task<LatencyMs> safeProbe(std::function<Task<LatencyMs>(std::string)> probe, std::string target) {
    try {
        LatencyMs ms = co_await probe(std::move(target));
        co_return ms;
    } catch (...) {
        co_return std::nullopt;  // a failed measurement counts as no answer
    }
}

Task<void> regionTask(std::shared_ptr<Measurement> m, std::string gameId, GameRegion region, DirectProbes probes) {
    const auto& probe = region.method == "icmp" ? probes.icmp : probes.tcp443;
    std::vector<Task<LatencyMs>> tasks;
    tasks.reserve(region.targets.size());
    for (const auto& t : region.targets) tasks.push_back(safeProbe(probe, t));
    std::vector<LatencyMs> all = co_await whenAll(std::move(tasks));
    LatencyMs best;
    for (const auto& ms : all)
        if (ms && (!best || *ms < *best)) best = ms;
    if (auto* byRegion = m->result.find(gameId))
        if (auto* slot = byRegion->find(region.id)) *slot = best;
}

}  // namespace

DirectProbes DirectProbes::real(Clock& clock) {
    Clock* c = &clock;
    DirectProbes p;
    p.icmp = [c](std::string ip) { return icmpPingMs(std::move(ip), 3, true, *c); };
    p.tcp443 = [c](std::string host) { return tcpConnectMs(std::move(host), 443, *c); };
    return p;
}

Task<DirectLatencyMap> measureDirect(GameLatencyData data, std::vector<std::string> gameIds, std::int64_t limitMs,
                                     Clock& clock) {
    return measureDirect(std::move(data), std::move(gameIds), limitMs, clock, DirectProbes::real(clock));
}

Task<DirectLatencyMap> measureDirect(GameLatencyData data, std::vector<std::string> gameIds, std::int64_t limitMs,
                                     Clock& clock, DirectProbes probes) {
    auto m = std::make_shared<Measurement>();
    std::vector<const GameLatencyGame*> games;
    for (const auto& id : gameIds) {
        const GameLatencyGame* g = data.games.find(id);
        if (!g || m->result.contains(id)) continue;
        games.push_back(g);
        auto& byRegion = m->result[id];
        for (const auto& r : g->regions) byRegion.insert(r.id, std::nullopt);
    }
    // Slots first, then tasks: a probe that answers at once must find its slot.
    std::vector<Task<void>> regions;
    for (const GameLatencyGame* g : games)
        for (const auto& r : g->regions) regions.push_back(regionTask(m, g->id, r, probes));
    co_await withTimeout(clock, whenAll(std::move(regions)), limitMs);
    DirectLatencyMap snapshot = m->result;  // later results change only m, never the caller's copy
    co_return snapshot;
}

}  // namespace qx
