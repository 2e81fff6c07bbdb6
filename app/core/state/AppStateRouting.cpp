// Game catalog, game route decision and its post-connect check, the routes a
// connect hands the tunnel, and the setters of the routing and settings choices.
#include "app/core/state/AppState.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/tunnel/VpnTunnel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace qx {

namespace {

bool sameDecision(const GameRouteDecision& a, const GameRouteDecision& b) {
    const std::string ia = a.server ? a.server->id : std::string();
    const std::string ib = b.server ? b.server->id : std::string();
    return a.server.has_value() == b.server.has_value() && ia == ib && a.choices == b.choices;
}

// One TCP probe bounded by the budget; the time-out gives no value.
Task<std::optional<double>> boundedTcp(NetProbes* probes, Clock* clock, std::string host, std::int64_t budget) {
    std::optional<std::optional<double>> r = co_await withTimeout(*clock, probes->tcpConnectMs(host, 8443), budget);
    std::optional<double> out;
    if (r) out = *r;
    co_return out;
}

// The best known backend latency of a server over the chosen games and their regions.
double bestKnownMs(const GameLatencyData& data, const std::vector<std::string>& ids, const std::string& serverId) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& id : ids) {
        const GameLatencyGame* g = data.games.find(id);
        if (!g) continue;
        auto it = g->servers.find(serverId);
        if (it == g->servers.end()) continue;
        for (const auto& [region, ms] : it->second) best = std::min(best, ms);
    }
    return best;
}

bool hasDataFor(const GameLatencyData& data, const std::vector<std::string>& ids, const std::string& serverId) {
    for (const auto& id : ids) {
        const GameLatencyGame* g = data.games.find(id);
        if (g && g->servers.count(serverId)) return true;
    }
    return false;
}

}  // namespace

// ---- Catalog and decision state (RoutingSettings) ----

Task<GameProfiles> AppState::taiDanhSachGame() { co_return co_await routing_.loadGameCatalog(); }

bool AppState::danhSachGameCu() const { return routing_.gameCatalogStale(); }

bool AppState::_gameRouteTuoi() const { return routing_.gameRouteFresh(); }

bool AppState::_apDuocCho(const std::string& serverId) const { return routing_.gameRouteFor(serverId); }

bool AppState::chiDiThang(bool keepInTunnel, const std::optional<GameRouteDecision>& decision,
                          const std::string& serverId, bool automatic, bool fresh) {
    return RoutingSettings::chiDiThang(keepInTunnel, decision, serverId, automatic, fresh);
}

std::vector<std::string> AppState::gameIdsDiHam(const std::string& serverId) const {
    return routing_.tunnelGameIds(serverId, autoOptimal());
}

std::vector<std::string> AppState::perAppHienTai() const { return routing_.currentPerApp(); }

Task<AppState::GameRoutes> AppState::_gameDuongHam(std::string serverId) {
    co_return co_await routing_.gameTunnelRoutes(std::move(serverId), autoOptimal());
}

// ---- Route decision ----

Task<std::optional<ServerModel>> AppState::bestForGame() {
    if (!gameMode() || gameIds().empty() || conn() == VpnConn::on) co_return std::nullopt;
    const std::optional<GameRouteDecision>& known = gameRoute();
    if (known && gameRouteAt() && (now() - *gameRouteAt()) / 1000 < 60 && gameRouteAuto() == autoOptimal()) {
        if (autoOptimal()) {
            std::optional<ServerModel> cached = known->server;
            co_return cached;
        }
        if (server() && known->server && known->server->id == server()->id) {
            std::optional<ServerModel> manual = server();
            co_return manual;
        }
    }
    const int token = routing_.beginGameRoute();
    try {
        std::optional<std::optional<GameRouteDecision>> r = co_await withTimeout(*clock_, _tinhDuongGame(), 3'500);
        if (token != gameRouteToken()) co_return std::nullopt;  // a newer computation or a new game choice won
        if (!r) throw std::runtime_error("game route timed out");
        if (!*r) {
            if (gameRoute()) {
                routing_.setGameRoute(std::nullopt);
                notify();
            }
            co_return std::nullopt;
        }
        routing_.storeGameRoute(std::move(**r), now(), autoOptimal());
        notify();
        std::optional<ServerModel> out = autoOptimal() ? gameRoute()->server : server();
        co_return out;
    } catch (...) {
    }
    if (token == gameRouteToken() && gameRoute()) {
        routing_.setGameRoute(std::nullopt);
        notify();
    }
    co_return std::nullopt;
}

Task<std::optional<GameRouteDecision>> AppState::_tinhDuongGame() {
    const std::int64_t t0 = clock_->monotonicMs();
    const std::vector<std::string> ids(gameIds().begin(), gameIds().end());
    std::optional<nlohmann::json> raw = co_await withTimeout(*clock_, api()->getGameLatencyRaw(ids), 2'000);
    if (!raw) co_return std::nullopt;
    GameLatencyData data = GameLatencyData::parse(*raw);
    if (data.isEmpty()) co_return std::nullopt;

    std::vector<ServerModel> candidates;
    for (const auto& s : servers())
        if (hasDataFor(data, ids, s.id)) candidates.push_back(s);
    if (!autoOptimal() && server()) {
        std::erase_if(candidates, [&](const ServerModel& s) { return s.id != server()->id; });
    } else if (autoOptimal()) {
        candidates = uuTienKhongChan(candidates);
    }
    if (candidates.empty()) co_return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(), [&](const ServerModel& a, const ServerModel& b) {
        return bestKnownMs(data, ids, a.id) < bestKnownMs(data, ids, b.id);
    });
    if (candidates.size() > 12) candidates.resize(12);

    const std::int64_t budget = std::max<std::int64_t>(600, 3'200 - (clock_->monotonicMs() - t0));
    Task<DirectLatencyMap> directTask = probes().measureDirect(data, ids, budget);
    std::vector<Task<std::optional<double>>> pings;
    for (const auto& s : candidates) pings.push_back(boundedTcp(&probes(), clock_, s.ipAddress, budget));
    std::vector<std::optional<double>> times = co_await whenAll(std::move(pings));
    DirectLatencyMap direct = co_await directTask;

    std::map<std::string, int> pingMs;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        pingMs[candidates[i].id] = times[i] ? static_cast<int>(std::lround(*times[i])) : kNoPingMs;
    std::optional<GameRouteDecision> out = chooseGameRoute(candidates, pingMs, data, direct, ids);
    co_return out;
}

// ---- Post-connect check ----

Task<void> AppState::_kiemChungGame(std::optional<ServerModel> target) {
    const int g = gen();
    if (g == skipVerifyGen()) co_return;
    if (verifying()) {
        routing_.setReverifyPending(true);
        co_return;
    }
    std::optional<std::string> gateway;
    if (attempt().peer) gateway = VpnTunnel::tunnelGateway(attempt().peer->address);
    const bool wanted = target && autoOptimal() && !keepGamesInTunnel() && g != verifiedGen() && _gameRouteTuoi() &&
                        _apDuocCho(target->id) && gameRoute()->anyTunnel() && gateway;
    bool checked = false;
    if (wanted) {
        routing_.setVerifying(true);
        routing_.setReverifyPending(false);
        const GameRouteDecision before = *gameRoute();
        std::optional<double> ms;
        try {
            co_await delay(*clock_, 2'000);
            const std::string gw = *gateway;
            if (gen() == g && conn() == VpnConn::on) ms = co_await probes().icmpPingMs(gw, 5, false);
        } catch (...) {
            routing_.setVerifying(false);
            throw;
        }
        routing_.setVerifying(false);
        if (ms && gen() == g && conn() == VpnConn::on && gameRoute() && sameDecision(*gameRoute(), before)) {
            checked = true;
            routing_.setVerifiedGen(g);
            GameRouteDecision fresh = kiemChungSauNoi(before, *ms);
            const std::vector<std::string> still = fresh.tunnelGames();
            std::int64_t lost = 0;
            for (const auto& id : before.tunnelGames())
                if (std::find(still.begin(), still.end(), id) == still.end()) ++lost;
            routing_.setGameRoute(fresh);
            telemetry().event("game_verify", EventParams{{"rtt", static_cast<std::int64_t>(std::llround(*ms))},
                                                         {"bot", lost},
                                                         {"con", static_cast<std::int64_t>(still.size())}});
            notify();
            if (lost > 0) {
                if (fresh.anyTunnel()) {
                    co_await reapplyConfig(true);
                } else {
                    const int was = gen();
                    co_await disconnect();
                    if (gen() == was + 1 && conn() == VpnConn::off) {
                        routing_.setGamesDirectNotice(true);
                        notify();
                        if (onShowWindow_) onShowWindow_();
                    }
                }
            }
        }
    }
    if (!checked && reverifyPending() && conn() == VpnConn::on) {
        routing_.setReverifyPending(false);
        co_await _kiemChungGame(lastTarget());
    }
}

// ---- Direct-route notice ----

void AppState::anThongBaoDiThang() {
    routing_.hideDirectNotice();
    notify();
}

void AppState::vanDiQuaVpn() {
    routing_.keepGamesInTunnelNow();
    notify();
}

// ---- Setters: the choice is the routing part's, the tunnel takes it up here ----

Task<void> AppState::setGameMode(bool on, std::set<std::string> ids) {
    const RoutingSettings::Change c = co_await routing_.setGameMode(on, std::move(ids));
    if (!c.changed) co_return;
    notify();
    if (c.reapply) co_await reapplyConfig();
}

Task<void> AppState::setPerApp(bool on, std::set<std::string> exes) {
    const RoutingSettings::Change c = co_await routing_.setPerApp(on, std::move(exes));
    if (!c.changed) co_return;
    notify();
    if (c.reapply) co_await reapplyConfig();
}

Task<void> AppState::setProtocol(std::string p) {
    const RoutingSettings::Change c = co_await routing_.setProtocol(std::move(p));
    if (!c.changed) co_return;
    notify();
    co_await reapplyConfig();
}

Task<void> AppState::setKillSwitch(bool on) {
    co_await routing_.setKillSwitch(on);
    notify();
}

Task<void> AppState::setAdBlock(bool on) {
    co_await routing_.setAdBlock(on);
    notify();
    // No connect reads the switch: a try under way goes on as it is.
    if (conn() == VpnConn::on) co_await reapplyConfig();
}

Task<void> AppState::setLang(std::string code) {
    co_await routing_.setLang(std::move(code));
    notify();
}

Task<void> AppState::setAutoConnectWin(bool on) {
    co_await routing_.setAutoConnectWin(on);
    notify();
}

}  // namespace qx
