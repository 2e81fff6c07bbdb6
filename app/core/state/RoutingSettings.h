#pragma once
// The routing and settings choices of the application state: game mode and its
// route decision, per-app routing, protocol, kill switch, ad block, language and
// auto-connect with their persistence, the remote configuration, and the prefetch
// and network memories. AppState reapplies the tunnel when a choice asks for it.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/game/GameProfiles.h"
#include "app/core/game/GameRoute.h"
#include "app/core/routing/KeyStringStore.h"
#include "app/core/routing/NetMemory.h"
#include "app/core/routing/PrefetchQgx.h"
#include "app/core/state/AppPorts.h"
#include "app/core/store/SecureTokenStore.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct AppStateTestAccess;

class RoutingSettings {
    friend struct AppStateTestAccess;

public:
    using TimeMs = std::int64_t;
    using GameRoutes = std::pair<std::vector<std::string>, std::vector<std::string>>;  // (ranges, processes)
    static constexpr int kDefaultMaxDevices = 10;

    struct Ports {
        Clock* clock = nullptr;
        AppBackend* api = nullptr;
        SecureTokenStore::Ptr store;
        NetProbes* probes = nullptr;
        AppTelemetry* telemetry = nullptr;
        // The system's language reduced to one of the codes (none: deviceLang).
        std::function<std::string()> deviceLang;
    };
    // What a setter did: whether anything changed, and whether the tunnel must take it up.
    struct Change {
        bool changed = false;
        bool reapply = false;
    };

    // gen: the connection's generation (the prefetch's attempt number);
    // changed: a choice the screens show changed (the model notifies).
    RoutingSettings(Ports ports, std::function<int()> gen, std::function<void()> changed);
    ~RoutingSettings();
    RoutingSettings(const RoutingSettings&) = delete;
    RoutingSettings& operator=(const RoutingSettings&) = delete;

    // ---- Game mode and per-app routing ----
    bool gameMode() const { return gameMode_; }
    const std::set<std::string>& gameIds() const { return gameIds_; }
    bool perApp() const { return perApp_; }
    const std::set<std::string>& perAppExes() const { return perAppExes_; }
    const std::optional<GameRouteDecision>& gameRoute() const { return gameRoute_; }
    const std::optional<TimeMs>& gameRouteAt() const { return gameRouteAt_; }
    bool gameRouteAuto() const { return gameRouteAuto_; }
    int gameRouteToken() const { return gameRouteToken_; }
    bool keepGamesInTunnel() const { return keepGamesInTunnel_; }
    bool gamesDirectNotice() const { return gamesDirectNotice_; }
    bool noGameRoute() const { return noGameRoute_; }
    const std::optional<GameProfiles>& gameCatalog() const { return gameCatalog_; }
    const std::optional<TimeMs>& gameCatalogAt() const { return gameCatalogAt_; }
    int verifiedGen() const { return verifiedGen_; }
    bool verifying() const { return verifying_; }
    bool reverifyPending() const { return reverifyPending_; }
    int skipVerifyGen() const { return skipVerifyGen_; }

    // ---- Settings and remote configuration ----
    bool killSwitch() const { return killSwitch_; }
    bool autoConnect() const { return autoConnect_; }
    bool adBlock() const { return adBlock_; }
    const std::string& proto() const { return proto_; }
    const std::string& lang() const { return lang_; }
    bool adblockEnabled() const { return adblockEnabled_; }
    const std::vector<std::string>& adblockUrls() const { return adblockUrls_; }
    const std::string& browserHome() const { return browserHome_; }
    int maxDevices() const { return maxDevices_; }
    const std::string& updateUrl() const { return updateUrl_; }
    const std::string& minVersion() const { return minVersion_; }
    bool mustUpdate() const;
    // The comparison behind mustUpdate: true when app is older than min (first three parts).
    static bool versionBelow(const std::string& app, const std::string& min);
    std::string storeUrl() const;

    // Made on first use.
    PrefetchQgx& prefetch();
    NetMemory& netMemory();

    // ---- Start-up ----
    // The stored language, else the system's (step 4 of the start).
    Task<void> restoreLang();
    // The stored choices; game mode and per-app routing exclude each other, per-app wins.
    Task<void> restore();
    // The choices of the backend's configuration (an object).
    void applyRemoteConfig(const nlohmann::json& cfg);

    // ---- Game catalogue and routes ----
    Task<GameProfiles> loadGameCatalog();
    bool gameCatalogStale() const;
    // The route decision is younger than ten minutes.
    bool gameRouteFresh() const;
    // The route decision was made for this server.
    bool gameRouteFor(const std::string& serverId) const;
    // The chosen games that go through the tunnel to this server.
    std::vector<std::string> tunnelGameIds(const std::string& serverId, bool autoOptimal) const;
    std::vector<std::string> currentPerApp() const;
    // Every chosen game goes direct to this server: a connect needs no tunnel.
    static bool chiDiThang(bool keepInTunnel, const std::optional<GameRouteDecision>& decision,
                           const std::string& serverId, bool automatic, bool fresh);
    // Game mode or per-app routing is on.
    bool chiaDuongHam() const { return gameMode_ || perApp_; }
    // The protocol id sent to the backend; split routing needs plain WireGuard.
    std::string winProto() const;
    // The ranges and processes a connect to this server hands the tunnel.
    Task<GameRoutes> gameTunnelRoutes(std::string serverId, bool autoOptimal);

    // ---- Narrow changes for AppState's orchestration ----
    // A new route computation: its token; the decision in hand is no longer fresh.
    int beginGameRoute();
    void setGameRoute(std::optional<GameRouteDecision> decision) { gameRoute_ = std::move(decision); }
    void storeGameRoute(GameRouteDecision decision, TimeMs at, bool automatic);
    void setGamesDirectNotice(bool on) { gamesDirectNotice_ = on; }
    void setVerifying(bool on) { verifying_ = on; }
    void setReverifyPending(bool on) { reverifyPending_ = on; }
    void setVerifiedGen(int g) { verifiedGen_ = g; }
    void setSkipVerifyGen(int g) { skipVerifyGen_ = g; }
    // The direct-route notice: closed, or closed with the games kept in the tunnel.
    void hideDirectNotice() { gamesDirectNotice_ = false; }
    void keepGamesInTunnelNow();

    // ---- Setters (stored; the caller notifies and reapplies) ----
    Task<Change> setGameMode(bool on, std::set<std::string> ids);
    Task<Change> setPerApp(bool on, std::set<std::string> exes);
    Task<Change> setProtocol(std::string p);
    Task<void> setKillSwitch(bool on);
    Task<void> setAdBlock(bool on);
    Task<void> setLang(std::string code);
    Task<void> setAutoConnectWin(bool on);

private:
    class NetMemStore;
    TimeMs now() const { return ports_.clock->nowMs(); }

    Ports ports_;
    std::function<int()> gen_;
    std::function<void()> changed_;

    bool gameMode_ = false;
    std::set<std::string> gameIds_;
    bool perApp_ = false;
    std::set<std::string> perAppExes_;
    std::optional<GameRouteDecision> gameRoute_;
    std::optional<TimeMs> gameRouteAt_;
    bool gameRouteAuto_ = false;
    int gameRouteToken_ = 0;
    bool keepGamesInTunnel_ = false;
    bool gamesDirectNotice_ = false;
    bool noGameRoute_ = false;
    std::optional<GameProfiles> gameCatalog_;
    std::optional<TimeMs> gameCatalogAt_;
    int verifiedGen_ = -1;
    bool verifying_ = false;
    bool reverifyPending_ = false;
    int skipVerifyGen_ = -1;

    bool killSwitch_ = false;
    bool autoConnect_ = false;
    bool adBlock_ = false;
    std::string proto_ = "auto";
    std::string lang_ = "vi";
    bool adblockEnabled_ = true;
    std::vector<std::string> adblockUrls_;
    std::string browserHome_;  // the built-in start page until configured
    int maxDevices_ = kDefaultMaxDevices;
    std::string updateUrl_;
    std::string minVersion_;

    std::unique_ptr<PrefetchQgx> prefetch_;
    std::unique_ptr<NetMemStore> netMemStore_;
    std::unique_ptr<NetMemory> netMem_;
};

}  // namespace qx
