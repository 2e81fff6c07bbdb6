#pragma once
// The single controller and observable model of the application: the session,
// the server list and best-server choice, the connection state machine and its
// bookkeeping, the routing and settings choices and the remote configuration.
// Screens read the fields directly; every change is followed by notify(), which
// calls the listeners and emits changed().
//
// Everything runs on the UI event loop. Consistency across awaits rests on
// `gen`: an asynchronous step of the connection code remembers the generation
// it started with and drops its result when the number moved on.
// moc cannot parse the C++20 library headers; it only needs QObject here.
#ifndef Q_MOC_RUN
#include "app/core/async/Clock.h"
#include "app/core/async/Combinators.h"
#include "app/core/async/Task.h"
#include "app/core/game/GameProfiles.h"
#include "app/core/game/GameRoute.h"
#include "app/core/models/ServerModel.h"
#include "app/core/models/UserModel.h"
#include "app/core/routing/KeyStringStore.h"
#include "app/core/routing/NetMemory.h"
#include "app/core/routing/PrefetchQgx.h"
#include "app/core/state/AppDeps.h"
#include "app/core/state/AppPorts.h"
#include "app/core/state/AppTypes.h"
#include "app/core/store/SecureTokenStore.h"
#include "app/core/telemetry/EventParams.h"
#include "app/core/tunnel/TunnelStage.h"
#include "app/core/tunnel/WgPeer.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#endif

namespace qx {

// Wall-clock milliseconds since the Unix epoch (Clock::nowMs).
using TimeMs = std::int64_t;

// Flag emoji of a two-letter country code; the shield U+1F6E1 for anything else.
std::string countryFlag(const std::string& code);

class AppState : public QObject {
    Q_OBJECT

public:
    using Listener = std::function<void()>;
    using ListenerId = std::uint64_t;
    // What the stored connection record gives: (start time, server).
    using NhanHam = std::pair<std::optional<TimeMs>, std::optional<ServerModel>>;

    static constexpr std::int64_t kBootProfileMs = 6'000;
    static constexpr std::int64_t kProfileMs = 8'000;
    static constexpr std::int64_t kProfileWatchMs = 30'000;
    static constexpr std::int64_t geoRetryDelay = 2'000;
    static constexpr int kProbePort = 8443;
    static constexpr std::int64_t kProbeTimeoutMs = 1'000;
    static constexpr std::int64_t kBestListFreshMs = 600'000;
    static constexpr std::int64_t kPrewarmFreshMs = 120'000;
    static constexpr std::int64_t kOptimalCacheMs = 60'000;
    static constexpr std::int64_t kOptimalListMs = 4'000;
    static constexpr std::size_t kMaxRecent = 3;
    static constexpr int kDefaultMaxDevices = 10;

    // The one instance; nothing else makes an AppState.
    static Task<AppState*> boot(AppDeps deps);
    // Given the backend client and the store; makes the tunnel. Tests use it directly.
    AppState(AppDeps deps, std::unique_ptr<AppBackend> api, SecureTokenStore::Ptr store);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ---- Listeners ----
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);
    // Calls every listener, then emits changed().
    void notify();

    // ---- Services ----
    Clock& clock() const { return *clock_; }
    Random& random() const { return *random_; }
    AppTelemetry& telemetry() const { return *deps_.telemetry; }
    TcpProber& prober() const { return *deps_.prober; }
    NetProbes& probes() const { return *deps_.probes; }
    const AppDeps& deps() const { return deps_; }
    TimeMs now() const { return clock_->nowMs(); }
    // Made on first use.
    PrefetchQgx& prefetch();
    NetMemory& netMemory();

    // ---- Session and account ----
    std::unique_ptr<AppBackend> api;
    SecureTokenStore::Ptr store;
    std::unique_ptr<AppTunnel> tunnel;
    bool loggedIn = false;
    std::string lang = "vi";
    bool anonymous = false;
    std::optional<UserModel> user;
    std::optional<std::string> otpId;
    TimerId profileTimer = 0;

    // ---- Servers and choice ----
    std::vector<ServerModel> servers;
    std::set<std::string> favorites;
    bool loadingServers = false;
    bool serversNeedCountry = false;
    bool serversReloadPending = false;
    std::string homeCountry;
    std::string realIp;
    std::string ip;
    std::string ipCountry;
    bool autoOptimal = true;
    std::optional<ServerModel> server;
    ChoiceSource choiceSource;
    std::optional<ServerModel> prewarmServer;
    std::optional<TimeMs> prewarmAt;
    std::optional<ChoiceSource> prewarmSource;
    bool prewarming = false;
    std::vector<ServerModel> bestList;
    std::optional<TimeMs> bestListAt;
    std::optional<ChoiceSource> bestListSource;
    std::optional<std::vector<OptimalServer>> optimalCache;
    std::optional<TimeMs> optimalAt;
    std::optional<ChoiceSource> optimalSource;
    std::vector<std::string> recentIds;
    bool suggestOptimal = false;

    // ---- Connection state machine ----
    VpnConn conn = VpnConn::off;
    int gen = 0;
    std::optional<ServerModel> lastTarget;
    std::optional<TimeMs> connectedAt;
    std::optional<std::string> error;
    std::string failDetail;
    ConnectFailKind failKind = ConnectFailKind::none;
    std::string setupText;
    double progress = 0;
    TimerId progressTimer = 0;
    TimerId connectTimer = 0;
    bool tearingDown = false;
    bool refreshing = false;
    bool firstConnDone = false;
    std::optional<TimeMs> deadline;
    std::optional<TimeMs> attemptStartedAt;
    bool tunnelStarted = false;
    bool watchdogFired = false;
    std::optional<TimeMs> tunnelCallAt;
    std::optional<TimeMs> tunnelReturnedAt;
    std::optional<TimeMs> measureStart;
    bool measureRetried = false;
    bool switchPending = false;
    int switchGen = -1;
    std::optional<WgPeer> peer;
    bool retryPending = false;
    std::optional<TimeMs> gaveUpAt;
    int gaveUpGen = -1;
    std::optional<TunnelStage> lastStage;
    bool keepTunnel = false;
    bool sessionRecovery = false;
    std::optional<TimeMs> sessionStart;
    int switchCount = 0;
    std::set<std::string> triedIds;
    int connEsc = 0;
    std::string connSv;
    TimerId healthTimer = 0;
    int healthFails = 0;
    std::optional<TimeMs> healthFirstFailAt;
    bool healthChecking = false;
    std::optional<TimeMs> lastRecoveryAt;
    bool recovering = false;
    bool keepRetrying = false;
    int keepRetryCount = 0;
    TimerId keepRetryTimer = 0;
    std::unique_ptr<PrefetchQgx> _prefetch;
    std::unique_ptr<NetMemory> netMem;

    // ---- Routing and game mode ----
    bool gameMode = false;
    std::set<std::string> gameIds;
    bool perApp = false;
    std::set<std::string> perAppExes;
    std::optional<GameRouteDecision> gameRoute;
    std::optional<TimeMs> gameRouteAt;
    bool gameRouteAuto = false;
    int gameRouteToken = 0;
    bool keepGamesInTunnel = false;
    bool gamesDirectNotice = false;
    bool noGameRoute = false;
    std::optional<GameProfiles> gameCatalog;
    std::optional<TimeMs> gameCatalogAt;
    int verifiedGen = -1;
    bool verifying = false;
    bool reverifyPending = false;
    int skipVerifyGen = -1;

    // ---- Settings and remote configuration ----
    bool killSwitch = false;
    bool autoConnect = false;
    bool adBlock = false;
    std::string proto = "auto";
    bool adblockEnabled = true;
    std::vector<std::string> adblockUrls;
    std::string browserHome;  // the built-in start page until configured
    int maxDevices = kDefaultMaxDevices;
    std::string updateUrl;
    std::string minVersion;
    std::function<void()> onShowWindow;

    // ---- Boot, remote configuration, resume ----
    Task<void> loadAppConfig();
    bool mustUpdate() const;
    // The comparison behind mustUpdate: true when app is older than min (first three parts).
    static bool versionBelow(const std::string& app, const std::string& min);
    std::string storeUrl() const;
    bool canUseAdBlock() const { return adblockEnabled; }
    void khiResumeApi();
    Task<void> resyncStage();
    // Subscribes the stage handling (onStage) to the tunnel's stage stream.
    void listenStage();
    Task<void> nhanHamLucMo();
    Task<NhanHam> _docNhanHam();
    static NhanHam parseNhanHam(const std::optional<std::string>& text);
    void _apNhanHam(const NhanHam& record);
    // Writes {"s": server, "at": start} when both are set; a failed write is ignored.
    Task<void> _persistConn();
    // Deletes the stored record without waiting; errors ignored.
    void _xoaNhanHam();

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
    Task<void> _afterLogin();
    // The text shown for a backend message of the one-time-code calls.
    static std::string _otpErr(const std::string& message);

    // ---- Server list and best-server choice ----
    // While a load runs, waits for that load instead of starting another.
    Task<void> loadServers();
    Task<void> loadGeo(int lanThu = 0);
    Task<std::optional<ServerModel>> pickBestServer();
    Task<std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>> _chonBest();
    Task<std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>> _chonBestCoNguon();
    Task<void> prewarmBest();
    std::optional<ServerModel> pickServer();
    std::optional<ServerModel> pickInLoc(const std::string& locKey);
    Task<std::vector<OptimalServer>> measureOptimal(bool force = false);
    void selectLocation(ServerModel s);
    void setAutoOptimal();
    Task<void> toggleFavorite(std::string key);
    std::vector<ServerModel> recentServers() const;
    void _ghiGanDay(const ServerModel& s);
    static std::vector<std::string> themGanDay(const std::vector<std::string>& ids, const std::string& id);
    std::vector<ServerModel> _dsBestTuoi() const;
    void _ghiDsBest(std::vector<ServerModel> list, ChoiceSource source);
    static std::string _cc2(const std::string& code);
    int _tnNay() const { return conn == VpnConn::on ? 1 : 0; }
    ChoiceSource _nguonTay() const;
    EventParams nguonDsThamSo() const;
    Task<int> probeRtt(std::string ipAddress);
    // The not-blocked servers, or all of them when every one is blocked.
    static std::vector<ServerModel> uuTienKhongChan(const std::vector<ServerModel>& list);

Q_SIGNALS:
    void changed();

private:
    class TokenSlot;
    class NetMemStore;

    Task<void> _bootSettings();
    Task<void> _bootSession();
    Task<void> _loadServersOnce(int epoch);
    // A sign-in, sign-out or expiry: an older server-list load must not land.
    void _newAccount();
    Task<std::optional<ServerModel>> _pickRandomLeastLoaded(std::vector<ServerModel> list);
    void _startAfterSignIn();
    void _onProfileTick();
    static Task<void> _sendFcmQuietly(AppState* self, std::string token);
    Task<void> _geoRetry(int lanThu);
    Task<void> _resumeRunning();

    AppDeps deps_;
    Clock* clock_;
    Random* random_;
    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId nextListener_ = 0;
    std::unique_ptr<NetMemStore> netMemStore_;
    SharedResult<void> serversLoad_;
    int accountEpoch_ = 0;
    Signal<TunnelStage>::Id stageSub_ = 0;
    bool stageListening_ = false;
    TimerId geoTimer_ = 0;

public:
    // Connection machine, stages, health, routing choices
    // (declarations of the connection code; implemented in AppStateConnect.cpp and the files beside it)

    // Handling of one tunnel stage (subscribed by listenStage).
    Task<void> onStage(TunnelStage stage);
    // Ends a health recovery (used by logout and the resume check too).
    void _endHealthRecovery();
};

}  // namespace qx
