#pragma once
// The single controller and observable model of the application: the session,
// the server list and best-server choice, the connection state machine and its
// bookkeeping, the routing and settings choices and the remote configuration.
// The parts own their fields (Session, ServerCatalogue, ConnectionMachine, RoutingSettings);
// screens read them through const accessors named as the fields. Every change is
// followed by notify(), which calls the listeners and emits notifier()->changed().
//
// Everything runs on the UI event loop. Consistency across awaits rests on
// `gen`: an asynchronous step of the connection code remembers the generation
// it started with and drops its result when the number moved on.
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Task.h"
#include "app/core/game/GameProfiles.h"
#include "app/core/game/GameRoute.h"
#include "app/core/models/ServerModel.h"
#include "app/core/models/UserModel.h"
#include "app/core/routing/KeyStringStore.h"
#include "app/core/routing/NetMemory.h"
#include "app/core/routing/PrefetchQgx.h"
#include "app/core/state/AppDeps.h"
#include "app/core/state/AppPorts.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/core/state/AppTypes.h"
#include "app/core/state/ConnectAttempt.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/state/ConnectionMachine.h"
#include "app/core/state/CountryFlag.h"
#include "app/core/state/NetworkAdapters.h"
#include "app/core/state/Quietly.h"
#include "app/core/state/RoutingSettings.h"
#include "app/core/state/ServerCatalogue.h"
#include "app/core/state/Session.h"
#include "app/core/state/TcpRace.h"
#include "app/core/store/SecureTokenStore.h"
#include "app/core/telemetry/EventParams.h"
#include "app/core/tunnel/TunnelStage.h"
#include "app/core/tunnel/WgPeer.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qx {

// Wall-clock milliseconds since the Unix epoch (Clock::nowMs).
using TimeMs = std::int64_t;

// Tests and the gallery stage a state through this, never through public fields.
struct AppStateTestAccess;

class AppState {
    friend struct AppStateTestAccess;

public:
    using Listener = std::function<void()>;
    using ListenerId = std::uint64_t;
    // What the stored connection record gives: (start time, server).
    using NhanHam = ConnectionMachine::NhanHam;

    static constexpr std::int64_t kBootProfileMs = Session::kBootProfileMs;
    static constexpr std::int64_t kProfileMs = Session::kProfileMs;
    static constexpr std::int64_t kProfileWatchMs = Session::kProfileWatchMs;
    static constexpr std::int64_t geoRetryDelay = ServerCatalogue::geoRetryDelay;
    static constexpr int kProbePort = ServerCatalogue::kProbePort;
    static constexpr std::int64_t kProbeTimeoutMs = ServerCatalogue::kProbeTimeoutMs;
    static constexpr std::int64_t kBestListFreshMs = ServerCatalogue::kBestListFreshMs;
    static constexpr std::int64_t kPrewarmFreshMs = ServerCatalogue::kPrewarmFreshMs;
    static constexpr std::int64_t kOptimalCacheMs = ServerCatalogue::kOptimalCacheMs;
    static constexpr std::int64_t kOptimalListMs = ServerCatalogue::kOptimalListMs;
    static constexpr std::size_t kMaxRecent = ServerCatalogue::kMaxRecent;
    static constexpr int kDefaultMaxDevices = RoutingSettings::kDefaultMaxDevices;

    // The one instance; nothing else makes an AppState.
    static Task<AppState*> boot(AppDeps deps);
    // Given the backend client and the store; makes the tunnel. Tests use it directly.
    AppState(AppDeps deps, std::unique_ptr<AppBackend> api, SecureTokenStore::Ptr store);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ---- Listeners ----
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);
    // Calls every listener, then emits notifier()->changed().
    void notify();
    AppStateNotifier* notifier() const { return notifier_.get(); }

    // ---- Services ----
    Clock& clock() const { return *clock_; }
    Random& random() const { return *random_; }
    AppTelemetry& telemetry() const { return *deps_.telemetry; }
    TcpProber& prober() const { return *deps_.prober; }
    NetProbes& probes() const { return *deps_.probes; }
    const AppDeps& deps() const { return deps_; }
    TimeMs now() const { return clock_->nowMs(); }
    // Made on first use.
    PrefetchQgx& prefetch() { return routing_.prefetch(); }
    NetMemory& netMemory() { return routing_.netMemory(); }

    // ---- Session and account (Session) ----
    AppBackend* api() const { return session_.api(); }
    const SecureTokenStore::Ptr& store() const { return session_.store(); }
    bool loggedIn() const { return session_.loggedIn(); }
    bool anonymous() const { return session_.anonymous(); }
    const std::optional<UserModel>& user() const { return session_.user(); }
    const std::optional<std::string>& otpId() const { return session_.otpId(); }
    TimerId profileTimer() const { return session_.profileTimer(); }

    // ---- Servers and choice (ServerCatalogue) ----
    const ServerCatalogue& catalogue() const { return catalogue_; }
    const std::vector<ServerModel>& servers() const { return catalogue_.servers(); }
    const std::set<std::string>& favorites() const { return catalogue_.favorites(); }
    bool loadingServers() const { return catalogue_.loadingServers(); }
    bool serversNeedCountry() const { return catalogue_.serversNeedCountry(); }
    bool serversReloadPending() const { return catalogue_.serversReloadPending(); }
    const std::string& homeCountry() const { return catalogue_.homeCountry(); }
    const std::string& realIp() const { return catalogue_.realIp(); }
    const std::string& ip() const { return catalogue_.ip(); }
    const std::string& ipCountry() const { return catalogue_.ipCountry(); }
    bool autoOptimal() const { return catalogue_.autoOptimal(); }
    const std::optional<ServerModel>& server() const { return catalogue_.server(); }
    const ChoiceSource& choiceSource() const { return catalogue_.choiceSource(); }
    const std::optional<ServerModel>& prewarmServer() const { return catalogue_.prewarmServer(); }
    const std::optional<TimeMs>& prewarmAt() const { return catalogue_.prewarmAt(); }
    const std::optional<ChoiceSource>& prewarmSource() const { return catalogue_.prewarmSource(); }
    bool prewarming() const { return catalogue_.prewarming(); }
    const std::vector<ServerModel>& bestList() const { return catalogue_.bestList(); }
    const std::optional<TimeMs>& bestListAt() const { return catalogue_.bestListAt(); }
    const std::optional<ChoiceSource>& bestListSource() const { return catalogue_.bestListSource(); }
    const std::optional<std::vector<OptimalServer>>& optimalCache() const { return catalogue_.optimalCache(); }
    const std::optional<TimeMs>& optimalAt() const { return catalogue_.optimalAt(); }
    const std::optional<ChoiceSource>& optimalSource() const { return catalogue_.optimalSource(); }
    const std::vector<std::string>& recentIds() const { return catalogue_.recentIds(); }
    bool suggestOptimal() const { return catalogue_.suggestOptimal(); }

    // ---- Connection state machine (ConnectionMachine) ----
    const ConnectionMachine& machine() const { return machine_; }
    AppTunnel* tunnel() const { return machine_.tunnel(); }
    // The try under way (or the last one): its peer, deadline, retry and tunnel marks.
    const Attempt& attempt() const { return machine_.attempt(); }
    VpnConn conn() const { return machine_.conn(); }
    // The phase behind conn (ConnectPhase).
    ConnectPhase phase() const { return machine_.phase(); }
    int gen() const { return machine_.gen(); }
    const std::optional<ServerModel>& lastTarget() const { return machine_.lastTarget(); }
    const std::optional<TimeMs>& connectedAt() const { return machine_.connectedAt(); }
    const std::optional<std::string>& error() const { return machine_.error(); }
    const std::string& failDetail() const { return machine_.failDetail(); }
    ConnectFailKind failKind() const { return machine_.failKind(); }
    const std::string& setupText() const { return machine_.setupText(); }
    double progress() const { return machine_.progress(); }
    TimerId progressTimer() const { return machine_.progressTimer(); }
    TimerId connectTimer() const { return machine_.connectTimer(); }
    bool tearingDown() const { return machine_.tearingDown(); }
    bool refreshing() const { return machine_.refreshing(); }
    bool firstConnDone() const { return machine_.firstConnDone(); }
    const std::optional<TimeMs>& attemptStartedAt() const { return machine_.attemptStartedAt(); }
    const std::optional<TimeMs>& measureStart() const { return machine_.measureStart(); }
    bool measureRetried() const { return machine_.measureRetried(); }
    bool switchPending() const { return machine_.switchPending(); }
    int switchGen() const { return machine_.switchGen(); }
    const std::optional<TimeMs>& gaveUpAt() const { return machine_.gaveUpAt(); }
    int gaveUpGen() const { return machine_.gaveUpGen(); }
    const std::optional<TunnelStage>& lastStage() const { return machine_.lastStage(); }
    bool keepTunnel() const { return machine_.keepTunnel(); }
    bool sessionRecovery() const { return machine_.sessionRecovery(); }
    const std::optional<TimeMs>& sessionStart() const { return machine_.sessionStart(); }
    int switchCount() const { return machine_.switchCount(); }
    const std::set<std::string>& triedIds() const { return machine_.triedIds(); }
    int connEsc() const { return machine_.connEsc(); }
    const std::string& connSv() const { return machine_.connSv(); }
    TimerId healthTimer() const { return machine_.healthTimer(); }
    int healthFails() const { return machine_.healthFails(); }
    const std::optional<TimeMs>& healthFirstFailAt() const { return machine_.healthFirstFailAt(); }
    bool healthChecking() const { return machine_.healthChecking(); }
    const std::optional<TimeMs>& lastRecoveryAt() const { return machine_.lastRecoveryAt(); }
    bool recovering() const { return machine_.recovering(); }
    bool keepRetrying() const { return machine_.keepRetrying(); }
    int keepRetryCount() const { return machine_.keepRetryCount(); }
    TimerId keepRetryTimer() const { return machine_.keepRetryTimer(); }

    // ---- Routing and game mode (RoutingSettings) ----
    bool gameMode() const { return routing_.gameMode(); }
    const std::set<std::string>& gameIds() const { return routing_.gameIds(); }
    bool perApp() const { return routing_.perApp(); }
    const std::set<std::string>& perAppExes() const { return routing_.perAppExes(); }
    const std::optional<GameRouteDecision>& gameRoute() const { return routing_.gameRoute(); }
    const std::optional<TimeMs>& gameRouteAt() const { return routing_.gameRouteAt(); }
    bool gameRouteAuto() const { return routing_.gameRouteAuto(); }
    int gameRouteToken() const { return routing_.gameRouteToken(); }
    bool keepGamesInTunnel() const { return routing_.keepGamesInTunnel(); }
    bool gamesDirectNotice() const { return routing_.gamesDirectNotice(); }
    bool noGameRoute() const { return routing_.noGameRoute(); }
    const std::optional<GameProfiles>& gameCatalog() const { return routing_.gameCatalog(); }
    const std::optional<TimeMs>& gameCatalogAt() const { return routing_.gameCatalogAt(); }
    int verifiedGen() const { return routing_.verifiedGen(); }
    bool verifying() const { return routing_.verifying(); }
    bool reverifyPending() const { return routing_.reverifyPending(); }
    int skipVerifyGen() const { return routing_.skipVerifyGen(); }

    // ---- Settings and remote configuration (RoutingSettings) ----
    bool killSwitch() const { return routing_.killSwitch(); }
    bool autoConnect() const { return routing_.autoConnect(); }
    bool adBlock() const { return routing_.adBlock(); }
    const std::string& proto() const { return routing_.proto(); }
    const std::string& lang() const { return routing_.lang(); }
    bool adblockEnabled() const { return routing_.adblockEnabled(); }
    const std::vector<std::string>& adblockUrls() const { return routing_.adblockUrls(); }
    const std::string& browserHome() const { return routing_.browserHome(); }
    int maxDevices() const { return routing_.maxDevices(); }
    const std::string& updateUrl() const { return routing_.updateUrl(); }
    const std::string& minVersion() const { return routing_.minVersion(); }
    // Brings the window up (the shell sets it); used when a notice needs to be seen.
    void setOnShowWindow(std::function<void()> show) { onShowWindow_ = std::move(show); }

    // ---- Boot, remote configuration, resume ----
    Task<void> loadAppConfig();
    bool mustUpdate() const { return routing_.mustUpdate(); }
    // The comparison behind mustUpdate: true when app is older than min (first three parts).
    static bool versionBelow(const std::string& app, const std::string& min) {
        return RoutingSettings::versionBelow(app, min);
    }
    std::string storeUrl() const { return routing_.storeUrl(); }
    bool canUseAdBlock() const { return routing_.adblockEnabled(); }
    void khiResumeApi();
    // The resume check: the tunnel's real state against what is shown.
    Task<void> resyncStage() { return machine_.resyncStage(); }
    // Subscribes the stage handling to the tunnel's stage stream.
    void listenStage() { machine_.listenStage(); }
    // Adopts a tunnel that is already up at start.
    Task<void> nhanHamLucMo() { return machine_.nhanHamLucMo(); }
    static NhanHam parseNhanHam(const std::optional<std::string>& text) {
        return ConnectionMachine::parseNhanHam(text);
    }

    // ---- Sign-in and session ----
    Task<void> loginAnonymous();
    Task<void> sendOtp(std::string email);
    Task<void> verifyOtp(std::string code);
    Task<void> linkEmail(std::string code);
    Task<void> loginGoogle();
    Task<void> ensureAnonSession();
    Task<void> loginWithToken(std::string token);
    Task<void> logout();
    Task<void> handleSessionExpired();
    Task<void> refreshProfile();
    void startProfileWatch();
    void stopProfileWatch();
    Task<void> registerFcm();
    // The text shown for a backend message of the one-time-code calls.
    static std::string _otpErr(const std::string& message) { return Session::otpErr(message); }

    // ---- Server list and best-server choice ----
    // While a load runs, waits for that load instead of starting another.
    Task<void> loadServers();
    Task<void> loadGeo(int lanThu = 0);
    Task<std::optional<ServerModel>> pickBestServer();
    Task<void> prewarmBest();
    std::optional<ServerModel> pickServer();
    std::optional<ServerModel> pickInLoc(const std::string& locKey);
    Task<std::vector<OptimalServer>> measureOptimal(bool force = false);
    void selectLocation(ServerModel s);
    void setAutoOptimal();
    Task<void> toggleFavorite(std::string key);
    std::vector<ServerModel> recentServers() const;
    static std::vector<std::string> themGanDay(const std::vector<std::string>& ids, const std::string& id);
    static std::string _cc2(const std::string& code);
    EventParams nguonDsThamSo() const;
    Task<int> probeRtt(std::string ipAddress);
    // The not-blocked servers, or all of them when every one is blocked.
    static std::vector<ServerModel> uuTienKhongChan(const std::vector<ServerModel>& list);
    // The raced servers by (time, position), then the blocked ones.
    static std::vector<ServerModel> racedBestList(const std::vector<ServerModel>& raced, const std::vector<int>& times,
                                                  const std::vector<ServerModel>& blocked);

    // ---- Connect requests, tear-down and reconnects (ConnectionMachine) ----
    // The power button: disconnects when on, cancels when connecting, else connects.
    Task<void> toggleFromUi(std::string src = "ui", std::function<void(const ServerModel&)> truocKhiNoi = {}) {
        return machine_.toggleFromUi(std::move(src), std::move(truocKhiNoi));
    }
    // The tray's connect item and the auto-connect at start: no manual or prewarmed shortcut.
    Task<void> quickConnect(std::string src = "tray") { return machine_.quickConnect(std::move(src)); }
    Task<void> maybeAutoConnectOnBoot() { return machine_.maybeAutoConnectOnBoot(); }
    void beginConnecting() { machine_.beginConnecting(); }
    Task<std::optional<ServerModel>> bestForConnect() { return machine_.bestForConnect(); }
    bool connectStillWanted(int g) { return machine_.connectStillWanted(g); }
    bool canCancelConnect() const { return machine_.canCancelConnect(); }
    Task<void> connect(ServerModel target, ConnectRequest request = {}) {
        return machine_.connect(std::move(target), request);
    }
    Task<void> disconnect() { return machine_.disconnect(); }
    void cancelConnecting() { machine_.cancelConnecting(); }
    void abortConnecting(std::optional<std::string> message = std::nullopt) {
        machine_.abortConnecting(std::move(message));
    }
    Task<void> connectTo(ServerModel target, std::optional<ChoiceSource> nguon = std::nullopt) {
        return machine_.connectTo(std::move(target), std::move(nguon));
    }
    Task<void> refreshConnect() { return machine_.refreshConnect(); }
    Task<void> useOptimalAndConnect() { return machine_.useOptimalAndConnect(); }
    Task<void> reapplyConfig(bool boQuaKiemChung = false) { return machine_.reapplyConfig(boQuaKiemChung); }
    void startHealthWatch() { machine_.startHealthWatch(); }
    // Game mode or per-app routing is on.
    bool chiaDuongHam() const { return routing_.chiaDuongHam(); }
    // The protocol id sent to the backend.
    std::string winProto() const { return routing_.winProto(); }

    // The pure rules, also under their member names (ConnectRules.h, NetworkAdapters.h).
    static std::optional<ServerModel> mayKe(const std::vector<ServerModel>& list, const std::set<std::string>& tried,
                                            bool choChan = false) {
        return qx::mayKe(list, tried, choChan);
    }
    static std::optional<ServerModel> chonMayKe(const std::vector<ServerModel>& list,
                                                const std::set<std::string>& tried) {
        return qx::mayKe(list, tried, true);
    }
    static bool nenDoiMay(const SwitchConditions& c) { return qx::nenDoiMay(c); }
    static std::int64_t healthRetryBackoff(int n) { return qx::healthRetryBackoff(n); }
    static bool physicalNetFromCards(const std::vector<NetAdapter>& cards) { return qx::physicalNetFromCards(cards); }
    static ConnectFailKind classifyConnectError(const std::exception_ptr& e) { return qx::classifyConnectError(e); }
    static RegisterBlock classifyRegisterBlock(const std::exception_ptr& e) { return qx::classifyRegisterBlock(e); }
    static bool canThietLapLai(const std::set<std::string>& oldSet, bool oldOn, const std::set<std::string>& newSet,
                               bool newOn) {
        return qx::canThietLapLai(oldSet, oldOn, newSet, newOn);
    }

    // ---- Game route and routing choices (AppStateRouting.cpp) ----
    using GameRoutes = RoutingSettings::GameRoutes;  // (ranges, processes)
    Task<GameProfiles> taiDanhSachGame();
    bool danhSachGameCu() const;
    Task<std::optional<ServerModel>> bestForGame();
    std::vector<std::string> gameIdsDiHam(const std::string& serverId) const;
    static bool chiDiThang(bool keepInTunnel, const std::optional<GameRouteDecision>& decision,
                           const std::string& serverId, bool automatic, bool fresh);
    std::vector<std::string> perAppHienTai() const;
    void anThongBaoDiThang();
    void vanDiQuaVpn();
    Task<void> setGameMode(bool on, std::set<std::string> ids);
    Task<void> setPerApp(bool on, std::set<std::string> exes);
    Task<void> setProtocol(std::string p);
    Task<void> setKillSwitch(bool on);
    Task<void> setAdBlock(bool on);
    Task<void> setLang(std::string code);
    Task<void> setAutoConnectWin(bool on);

private:
    // ---- Steps behind the operations ----
    Task<void> _bootSettings();
    Task<void> _bootSession();
    // What the server catalogue is given of the rest of the state (AppStateServers.cpp).
    ServerCatalogue::Links _catalogueLinks();
    // A sign-in, sign-out or expiry: an older server-list load must not land.
    void _newAccount();
    void _startAfterSignIn();
    // What the connection machine is given of the rest of the state (AppStateConnect.cpp).
    ConnectionMachine::Links _machineLinks();
    // Runs fn once after ms on the state's clock (cancelled with the state).
    void _later(std::int64_t ms, std::function<void()> fn);
    // Starts work without waiting for it; an error is dropped quietly.
    static void _quiet(Task<void> work) { startQuietly(std::move(work)); }
    Task<void> _afterLogin();
    Task<void> _afterLoginOrDrop(std::optional<std::string> previous);
    // The best server with its choice-source record (the catalogue's choice).
    Task<std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>> _chonBest();
    Task<std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>> _chonBestCoNguon();
    void _ghiGanDay(const ServerModel& s);
    std::vector<ServerModel> _dsBestTuoi() const;
    void _ghiDsBest(std::vector<ServerModel> list, ChoiceSource source);
    ChoiceSource _nguonTay() const;
    // The game route behind bestForGame, and the post-connect game check.
    Task<std::optional<GameRouteDecision>> _tinhDuongGame();
    Task<GameRoutes> _gameDuongHam(std::string serverId);
    bool _gameRouteTuoi() const;
    bool _apDuocCho(const std::string& serverId) const;
    Task<void> _kiemChungGame(std::optional<ServerModel> target);

    // Declared first: the machine, and with it the tunnel, goes last.
    ConnectionMachine machine_;
    AppDeps deps_;
    Clock* clock_;
    Random* random_;
    Session session_;
    RoutingSettings routing_;
    std::vector<std::pair<ListenerId, Listener>> listeners_;
    std::unique_ptr<AppStateNotifier> notifier_;
    ListenerId nextListener_ = 0;
    ServerCatalogue catalogue_;
    int accountEpoch_ = 0;
    std::vector<TimerId> later_;
    std::function<void()> onShowWindow_;
};

}  // namespace qx
