// Game catalog, game route decision and its post-connect check, the routes a
// connect hands the tunnel, and the setters of the routing and settings choices.
#include "app/core/i18n/DeviceLang.h"
#include "app/core/i18n/Languages.h"
#include "app/core/state/AppState.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/tunnel/VpnTunnel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace qx {

namespace {

std::vector<std::string> asList(const std::set<std::string>& s) { return {s.begin(), s.end()}; }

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

// ---- Catalog ----

Task<GameProfiles> AppState::taiDanhSachGame() {
    std::optional<GameProfiles> stored;
    try {
        std::optional<std::string> textStored = co_await store()->getGameCatalog();
        stored = GameProfiles::parse(textStored.value_or(std::string()));
    } catch (...) {
        stored.reset();
    }
    std::optional<GameProfiles> remote;
    try {
        const int version = stored ? stored->version : 0;
        std::optional<nlohmann::json> answer =
            co_await withTimeout(*clock_, api()->getGameCatalogRaw(version), 2'000);
        if (answer) {
            const nlohmann::json& a = *answer;
            auto nm = a.is_object() ? a.find("notModified") : a.end();
            if (a.is_object() && nm != a.end() && nm->is_boolean() && nm->get<bool>()) {
                remote = stored;
            } else {
                const std::string raw = a.dump();
                GameProfiles parsed = GameProfiles::parse(raw);
                if (!parsed.isEmpty()) {
                    co_await store()->saveGameCatalog(raw);
                    remote = std::move(parsed);
                }
            }
        }
    } catch (...) {
        remote.reset();
    }
    GameProfiles builtin;
    try {
        builtin = co_await probes().loadBuiltinCatalog();
    } catch (...) {
    }
    GameProfiles chosen;
    if (remote && !remote->isEmpty())
        chosen = *remote;
    else if (stored && !stored->isEmpty())
        chosen = *stored;
    else
        chosen = builtin;
    if (!chosen.isEmpty()) {
        gameCatalog = chosen;
        gameCatalogAt = now();
    }
    co_return chosen;
}

bool AppState::danhSachGameCu() const { return !gameCatalogAt || now() - *gameCatalogAt > 600'000; }

// ---- Decision state ----

bool AppState::_gameRouteTuoi() const {
    return gameRoute && gameRouteAt && (now() - *gameRouteAt) / 1000 < 600;
}

bool AppState::_apDuocCho(const std::string& serverId) const {
    return gameRoute && gameRoute->server && gameRoute->server->id == serverId;
}

bool AppState::chiDiThang(bool keepInTunnel, const std::optional<GameRouteDecision>& decision,
                          const std::string& serverId, bool automatic, bool fresh) {
    return automatic && !keepInTunnel && fresh && decision && decision->server && decision->server->id == serverId &&
           !decision->choices.empty() && !decision->anyTunnel();
}

std::vector<std::string> AppState::gameIdsDiHam(const std::string& serverId) const {
    std::vector<std::string> all = asList(gameIds);
    if (!(autoOptimal && !keepGamesInTunnel && _gameRouteTuoi() && _apDuocCho(serverId))) return all;
    std::vector<std::string> out;
    for (const auto& id : all) {
        const GameChoice* c = gameRoute->choices.find(id);
        if (!c || c->tunnel) out.push_back(id);
    }
    return out.empty() ? all : out;
}

std::vector<std::string> AppState::perAppHienTai() const {
    if (perApp && !perAppExes.empty()) return asList(perAppExes);
    return {};
}

Task<AppState::GameRoutes> AppState::_gameDuongHam(std::string serverId) {
    if (!gameMode || gameIds.empty()) co_return GameRoutes{};
    GameProfiles catalog;
    if (danhSachGameCu() || !gameCatalog)
        catalog = co_await taiDanhSachGame();
    else
        catalog = *gameCatalog;
    if (catalog.isEmpty()) {
        noGameRoute = true;
        notify();
        co_return GameRoutes{};
    }
    const std::vector<std::string> ids = gameIdsDiHam(serverId);
    GameRoutes out{catalog.cidrsFor(ids), catalog.processesFor(ids)};
    const bool none = out.first.empty() && out.second.empty() && !ids.empty();
    if (none != noGameRoute) {
        noGameRoute = none;
        notify();
    }
    co_return out;
}

// ---- Route decision ----

Task<std::optional<ServerModel>> AppState::bestForGame() {
    if (!gameMode || gameIds.empty() || conn == VpnConn::on) co_return std::nullopt;
    if (gameRoute && gameRouteAt && (now() - *gameRouteAt) / 1000 < 60 && gameRouteAuto == autoOptimal) {
        if (autoOptimal) {
            std::optional<ServerModel> cached = gameRoute->server;
            co_return cached;
        }
        if (server && gameRoute->server && gameRoute->server->id == server->id) {
            std::optional<ServerModel> manual = server;
            co_return manual;
        }
    }
    const int token = ++gameRouteToken;
    gameRouteAt.reset();
    try {
        std::optional<std::optional<GameRouteDecision>> r = co_await withTimeout(*clock_, _tinhDuongGame(), 3'500);
        if (token != gameRouteToken) co_return std::nullopt;  // a newer computation or a new game choice won
        if (!r) throw std::runtime_error("game route timed out");
        if (!*r) {
            if (gameRoute) {
                gameRoute.reset();
                notify();
            }
            co_return std::nullopt;
        }
        gameRoute = std::move(**r);
        gameRouteAt = now();
        gameRouteAuto = autoOptimal;
        notify();
        std::optional<ServerModel> out = autoOptimal ? gameRoute->server : server;
        co_return out;
    } catch (...) {
    }
    if (token == gameRouteToken && gameRoute) {
        gameRoute.reset();
        notify();
    }
    co_return std::nullopt;
}

Task<std::optional<GameRouteDecision>> AppState::_tinhDuongGame() {
    const std::int64_t t0 = clock_->monotonicMs();
    const std::vector<std::string> ids = asList(gameIds);
    std::optional<nlohmann::json> raw = co_await withTimeout(*clock_, api()->getGameLatencyRaw(ids), 2'000);
    if (!raw) co_return std::nullopt;
    GameLatencyData data = GameLatencyData::parse(*raw);
    if (data.isEmpty()) co_return std::nullopt;

    std::vector<ServerModel> candidates;
    for (const auto& s : servers)
        if (hasDataFor(data, ids, s.id)) candidates.push_back(s);
    if (!autoOptimal && server) {
        std::erase_if(candidates, [&](const ServerModel& s) { return s.id != server->id; });
    } else if (autoOptimal) {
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
    const int g = gen;
    if (g == skipVerifyGen) co_return;
    if (verifying) {
        reverifyPending = true;
        co_return;
    }
    std::optional<std::string> gateway;
    if (attempt_.peer) gateway = VpnTunnel::tunnelGateway(attempt_.peer->address);
    const bool wanted = target && autoOptimal && !keepGamesInTunnel && g != verifiedGen && _gameRouteTuoi() &&
                        _apDuocCho(target->id) && gameRoute->anyTunnel() && gateway;
    bool checked = false;
    if (wanted) {
        verifying = true;
        reverifyPending = false;
        const GameRouteDecision before = *gameRoute;
        std::optional<double> ms;
        try {
            co_await delay(*clock_, 2'000);
            const std::string gw = *gateway;
            if (gen == g && conn == VpnConn::on) ms = co_await probes().icmpPingMs(gw, 5, false);
        } catch (...) {
            verifying = false;
            throw;
        }
        verifying = false;
        if (ms && gen == g && conn == VpnConn::on && gameRoute && sameDecision(*gameRoute, before)) {
            checked = true;
            verifiedGen = g;
            GameRouteDecision fresh = kiemChungSauNoi(before, *ms);
            const std::vector<std::string> still = fresh.tunnelGames();
            std::int64_t lost = 0;
            for (const auto& id : before.tunnelGames())
                if (std::find(still.begin(), still.end(), id) == still.end()) ++lost;
            gameRoute = fresh;
            telemetry().event("game_verify", EventParams{{"rtt", static_cast<std::int64_t>(std::llround(*ms))},
                                                         {"bot", lost},
                                                         {"con", static_cast<std::int64_t>(still.size())}});
            notify();
            if (lost > 0) {
                if (fresh.anyTunnel()) {
                    co_await reapplyConfig(true);
                } else {
                    const int was = gen;
                    co_await disconnect();
                    if (gen == was + 1 && conn == VpnConn::off) {
                        gamesDirectNotice = true;
                        notify();
                        if (onShowWindow_) onShowWindow_();
                    }
                }
            }
        }
    }
    if (!checked && reverifyPending && conn == VpnConn::on) {
        reverifyPending = false;
        co_await _kiemChungGame(lastTarget);
    }
}

// ---- Direct-route notice ----

void AppState::anThongBaoDiThang() {
    gamesDirectNotice = false;
    notify();
}

void AppState::vanDiQuaVpn() {
    keepGamesInTunnel = true;
    gamesDirectNotice = false;
    notify();
}

// ---- Setters ----

Task<void> AppState::setGameMode(bool on, std::set<std::string> ids) {
    const bool changed = on != gameMode || !cungTap(ids, gameIds);
    const bool reconnect = canThietLapLai(gameIds, gameMode, ids, on);
    if (!changed) co_return;
    bool newGame = on;
    bool newPerApp = perApp;
    if (on && perApp) {
        // The two routings exclude each other.
        if (gameMode) {
            newGame = false;
        } else {
            newPerApp = false;
        }
    }
    const bool perAppChanged = newPerApp != perApp;
    // Both switches change before the first await, so no reader sees them both on.
    gameMode = newGame;
    if (perAppChanged) perApp = newPerApp;
    gameIds = ids;
    gameRoute.reset();
    gameRouteAt.reset();
    keepGamesInTunnel = false;
    gamesDirectNotice = false;
    ++gameRouteToken;
    const std::vector<std::string> gameList = asList(gameIds);
    const std::vector<std::string> appList = asList(perAppExes);
    co_await store()->saveGameMode(gameMode, gameList);
    if (perAppChanged) co_await store()->savePerApp(perApp, appList);
    telemetry().event("game_mode", EventParams{{"on", on ? 1 : 0}, {"games", static_cast<std::int64_t>(ids.size())}});
    notify();
    if (reconnect) co_await reapplyConfig();
}

Task<void> AppState::setPerApp(bool on, std::set<std::string> exes) {
    if (on == perApp && cungTap(exes, perAppExes)) co_return;
    const bool newGame = on && gameMode ? false : gameMode;
    const bool gameChanged = newGame != gameMode;
    const bool reconnect = canThietLapLai(perAppExes, perApp, exes, on) || gameChanged;
    perApp = on;
    perAppExes = exes;
    if (gameChanged) gameMode = newGame;
    const std::vector<std::string> gameList = asList(gameIds);
    const std::vector<std::string> appList = asList(perAppExes);
    if (gameChanged) co_await store()->saveGameMode(gameMode, gameList);
    co_await store()->savePerApp(perApp, appList);
    telemetry().event("per_app_mode",
                      EventParams{{"on", perApp ? 1 : 0}, {"apps", static_cast<std::int64_t>(exes.size())}});
    notify();
    if (reconnect) co_await reapplyConfig();
}

Task<void> AppState::setProtocol(std::string p) {
    if (p == proto) co_return;
    proto = p;
    telemetry().event("protocol_switch", EventParams{{"proto", p}});
    co_await store()->saveProto(p);
    notify();
    co_await reapplyConfig();
}

Task<void> AppState::setKillSwitch(bool on) {
    killSwitch = on;
    co_await store()->saveKill(on);
    telemetry().event("killswitch_toggle", EventParams{{"on", on ? 1 : 0}});
    notify();
}

Task<void> AppState::setAdBlock(bool on) {
    adBlock = on;
    co_await store()->saveAdBlock(on);
    telemetry().event("adblock_toggle", EventParams{{"on", on ? 1 : 0}});
    notify();
    co_await reapplyConfig();
}

Task<void> AppState::setLang(std::string code) {
    std::string result;
    if (code == "auto") {
        co_await store()->clearLang();
        result = deps_.deviceLang ? deps_.deviceLang() : std::string(deviceLang());
        if (!isLangCode(result)) result = "en";
    } else {
        if (!isLangCode(code)) throw std::invalid_argument("unknown language code: " + code);
        co_await store()->saveLang(code);
        result = code;
    }
    lang = result;
    setGLang(result);
    notify();
}

Task<void> AppState::setAutoConnectWin(bool on) {
    autoConnect = on;
    co_await store()->saveAutoConn(on);
    telemetry().event("autoconnect_toggle", EventParams{{"on", on ? 1 : 0}});
    notify();
}

}  // namespace qx
