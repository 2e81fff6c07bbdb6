#include "app/core/game/GameRoute.h"

#include <cmath>

namespace qx {

namespace {

constexpr std::int64_t kMissingPing = std::int64_t{1} << 30;
constexpr double kMeanEpsilon = 1e-9;

struct Picked {
    const GameLatencyGame* game;
    const GameRegion* region;
};

std::optional<double> directOf(const DirectLatencyMap& direct, const std::string& gameId, const std::string& regionId) {
    const auto* byRegion = direct.find(gameId);
    if (!byRegion) return std::nullopt;
    const auto* ms = byRegion->find(regionId);
    return ms ? *ms : std::nullopt;
}

std::optional<double> backendMs(const GameLatencyGame& g, const std::string& serverId, const std::string& regionId) {
    auto s = g.servers.find(serverId);
    if (s == g.servers.end()) return std::nullopt;
    auto r = s->second.find(regionId);
    if (r == s->second.end()) return std::nullopt;
    return r->second;
}

std::optional<double> legOf(const std::map<std::string, int>& ping, const GameLatencyGame& g,
                            const std::string& serverId, const std::string& regionId) {
    auto p = ping.find(serverId);
    if (p == ping.end() || p->second >= kNoPingMs) return std::nullopt;
    const auto b = backendMs(g, serverId, regionId);
    if (!b) return std::nullopt;
    return static_cast<double>(p->second) + *b;
}

const GameRegion* regionById(const GameLatencyGame& g, const std::string& id) {
    for (const auto& r : g.regions)
        if (r.id == id) return &r;
    return nullptr;
}

const GameRegion* pickRegion(const GameLatencyGame& g, const std::vector<std::string>& serverIds,
                             const std::map<std::string, int>& ping, const DirectLatencyMap& direct) {
    if (g.fixedRegion)
        if (const GameRegion* r = regionById(g, *g.fixedRegion)) return r;

    const GameRegion* best = nullptr;
    double bestMs = 0;
    for (const auto& r : g.regions) {
        const auto d = directOf(direct, g.id, r.id);
        if (d && (!best || *d < bestMs)) {
            best = &r;
            bestMs = *d;
        }
    }
    if (best) return best;

    for (const auto& r : g.regions)
        for (const auto& sid : serverIds) {
            const auto leg = legOf(ping, g, sid, r.id);
            if (leg && (!best || *leg < bestMs)) {
                best = &r;
                bestMs = *leg;
            }
        }
    if (best) return best;
    return &g.regions.front();
}

}  // namespace

bool GameRouteDecision::anyTunnel() const {
    for (const auto& [id, c] : choices)
        if (c.tunnel) return true;
    return false;
}

std::vector<std::string> GameRouteDecision::tunnelGames() const {
    std::vector<std::string> out;
    for (const auto& [id, c] : choices)
        if (c.tunnel) out.push_back(id);
    return out;
}

GameRouteDecision chooseGameRoute(const std::vector<ServerModel>& candidates, const std::map<std::string, int>& pingMs,
                                  const GameLatencyData& data, const DirectLatencyMap& direct,
                                  const std::vector<std::string>& chosenIds) {
    std::vector<std::string> serverIds;
    serverIds.reserve(candidates.size());
    for (const auto& s : candidates) serverIds.push_back(s.id);
    std::vector<Picked> picked;
    std::vector<std::string> seen;
    for (const auto& id : chosenIds) {
        const GameLatencyGame* g = data.games.find(id);
        if (!g || g->regions.empty()) continue;
        bool dup = false;
        for (const auto& p : picked) dup = dup || p.game == g;
        if (dup) continue;
        picked.push_back({g, pickRegion(*g, serverIds, pingMs, direct)});
    }

    std::optional<std::size_t> bestIndex;
    GameChoices choices;
    std::size_t bestCount = 0;
    double bestMean = 0;
    std::int64_t bestPing = 0;
    for (std::size_t i = 0; i < serverIds.size(); ++i) {
        std::size_t count = 0;
        double sum = 0;
        for (const auto& p : picked)
            if (const auto leg = legOf(pingMs, *p.game, serverIds[i], p.region->id)) {
                ++count;
                sum += *leg;
            }
        if (count == 0) continue;
        const double mean = sum / static_cast<double>(count);
        auto pit = pingMs.find(serverIds[i]);
        const std::int64_t ping = pit == pingMs.end() ? kMissingPing : pit->second;
        bool better = !bestIndex;
        if (!better) {
            if (count != bestCount)
                better = count > bestCount;
            else if (std::fabs(mean - bestMean) > kMeanEpsilon)
                better = mean < bestMean;
            else
                better = ping < bestPing;
        }
        if (better) {
            bestIndex = i;
            bestCount = count;
            bestMean = mean;
            bestPing = ping;
        }
    }

    for (const auto& p : picked) {
        GameChoice c;
        c.gameId = p.game->id;
        c.regionId = p.region->id;
        c.directMs = directOf(direct, c.gameId, c.regionId);
        if (bestIndex) {
            const std::string& sid = serverIds[*bestIndex];
            c.tunnelMs = legOf(pingMs, *p.game, sid, c.regionId);
            c.legMs = backendMs(*p.game, sid, c.regionId);
        }
        c.tunnel = !(c.tunnelMs && c.directMs && *c.tunnelMs >= *c.directMs - helpMarginMs(*c.directMs));
        choices.insert(c.gameId, c);
    }
    for (const auto& id : chosenIds) {
        if (choices.contains(id)) continue;
        GameChoice c;
        c.gameId = id;
        choices.insert(id, c);
    }
    GameRouteDecision out;
    if (bestIndex) out.server = candidates[*bestIndex];
    out.choices = std::move(choices);
    return out;
}

GameRouteDecision kiemChungSauNoi(const GameRouteDecision& decision, double measuredMs) {
    GameRouteDecision out;
    out.server = decision.server;
    for (const auto& [id, c] : decision.choices) {
        if (c.tunnel && c.legMs && c.directMs) {
            GameChoice n = c;
            n.tunnelMs = measuredMs + *c.legMs;
            n.tunnel = *n.tunnelMs < *c.directMs - helpMarginMs(*c.directMs);
            out.choices.insert(id, n);
        } else {
            out.choices.insert(id, c);
        }
    }
    return out;
}

}  // namespace qx
