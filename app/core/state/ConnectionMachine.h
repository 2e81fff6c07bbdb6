#pragma once
// The connection machine: turns connect requests into tunnel operations and
// tunnel stages into what the screens see (VpnConn, progress, error). It owns
// the try under way, the connect session around it, the watchdog, retry and
// switch, the stage subscription, the health watch with its recovery, and the
// stored connection record. AppState owns it and forwards its operations; the
// machine reaches the rest of the state only through its Links.
//
// Consistency across awaits rests on gen(): an asynchronous step remembers the
// generation it started with and drops its result when the number moved on.
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Task.h"
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppPorts.h"
#include "app/core/state/AppTypes.h"
#include "app/core/state/ConnectAttempt.h"
#include "app/core/telemetry/EventParams.h"
#include "app/core/tunnel/TunnelStage.h"
#include "platform/ports/Signal.h"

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

struct AppStateTestAccess;
class PrefetchQgx;
class RoutingSettings;
class SecureTokenStore;
class ServerCatalogue;

// One connect session: from a press (or a recovery) until connected or given up,
// across the retries of its attempts and its server switches. A connect that does
// not continue a switch starts a new one by assignment.
struct ConnectSession {
    std::optional<std::int64_t> start;  // when the session began; bounds the switch and the deadline
    int switchCount = 0;                 // server switches so far
    std::set<std::string> triedIds;      // servers this session gave up on
    bool recovery = false;               // begun by the health watch's recovery
    bool keepTunnel = false;             // the tunnel stays up between tries (recovery, kill switch)
};

// The connect-time measure of the usage events, and the switch that hands its
// measure on to the next server's connect.
struct ConnectMeasure {
    std::optional<std::int64_t> start;  // when the measured connect began
    bool retried = false;               // a retry or a switch happened within it
    bool switchPending = false;         // a switch's connect is due
    int switchGen = -1;                 // the generation that switch belongs to
};

// Where the machine stands. The screens see VpnConn; these are the phases behind
// it, read off the machine's state by phase():
//   off -> choosing (a request picks its server) -> trying (registration, routes)
//       -> startingTunnel -> awaitingStage -> on (the connected stage);
//   a failed or silent try -> retryDue -> trying again (same peer), or a switch's
//       next server once the old tunnel is down;
//   a health recovery past its deadline -> keepRetrying -> trying;
//   a reconnect (to a server, a refresh, the optimal one) -> choosing while the
//       old tunnel goes down;
//   on -> reapplying (new routes) -> off -> trying; on -> disconnecting -> off;
//   a route or protocol choice made while trying -> choosing (the try starts again).
// Every try ends, and every way to off goes, through endAttempt with one AttemptEnd.
enum class ConnectPhase {
    off,             // nothing under way (VpnConn::off)
    choosing,        // connecting, no try yet: a server is chosen or an old tunnel goes down first
    trying,          // a try registers the device (or reuses its peer) and looks up its routes
    startingTunnel,  // the tunnel was called and has not returned
    awaitingStage,   // the tunnel returned; the watchdog waits for the connected stage
    retryDue,        // a failed try waits for its retry, or a switch for its tear-down
    keepRetrying,    // a health recovery past its deadline waits for its back-off
    on,              // connected (VpnConn::on)
    reapplying,      // connected, the tunnel is being taken down to take up new routes
    disconnecting,   // the person's disconnect runs (VpnConn::disconnecting)
};
const char* toString(ConnectPhase p);

// How one try ended.
enum class AttemptEnd {
    connected,     // the connected stage came
    gaveUp,        // it failed past its deadline, or its peer was refused
    refused,       // the backend refused the server at registration
    cancelled,     // the person pressed the button again
    aborted,       // no server could be chosen, or the request was dropped
    gamesDirect,   // every chosen game goes direct: no tunnel at all
    switched,      // a server switch takes over with the next server
    restarted,     // a reconnect starts a new request over the running tunnel
    disconnected,  // the person disconnected
    signedOut,     // the person signed out while it was under way
    dropped,       // its tunnel went down and nothing retries it
    down,          // the connection's tunnel is down: a drop while on, the end of a disconnect
};

class ConnectionMachine {
    friend struct AppStateTestAccess;

public:
    using TimeMs = std::int64_t;
    // What the stored connection record gives: (start time, server).
    using NhanHam = std::pair<std::optional<TimeMs>, std::optional<ServerModel>>;
    using GameRoutes = std::pair<std::vector<std::string>, std::vector<std::string>>;  // (ranges, processes)

    // What the machine uses of the rest of the state, looked up on each use.
    struct Links {
        std::function<Clock&()> clock;
        std::function<AppTelemetry&()> telemetry;
        std::function<NetProbes&()> probes;
        std::function<AppBackend&()> api;
        std::function<std::shared_ptr<SecureTokenStore>()> store;
        std::function<ServerCatalogue&()> catalogue;
        std::function<RoutingSettings&()> routing;
        // The game route steps of the state (they read this machine too).
        std::function<Task<std::optional<ServerModel>>()> bestForGame;
        std::function<Task<void>(std::optional<ServerModel>)> verifyGame;
        std::function<void()> notify;
        // Runs fn once after ms on the state's clock (cancelled with the state).
        std::function<void(std::int64_t, std::function<void()>)> later;
    };

    ConnectionMachine(Links links, std::unique_ptr<AppTunnel> tunnel);
    ~ConnectionMachine();
    ConnectionMachine(const ConnectionMachine&) = delete;
    ConnectionMachine& operator=(const ConnectionMachine&) = delete;

    // ---- What the screens see ----
    VpnConn conn() const { return conn_; }
    ConnectPhase phase() const;
    const std::optional<TimeMs>& connectedAt() const { return connectedAt_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::string& failDetail() const { return failDetail_; }
    ConnectFailKind failKind() const { return failKind_; }
    const std::string& setupText() const { return setupText_; }
    double progress() const { return progress_; }
    bool refreshing() const { return refreshing_; }
    bool firstConnDone() const { return firstConnDone_; }
    AppTunnel* tunnel() const { return tunnel_.get(); }

    // ---- The try, the session and their bookkeeping ----
    int gen() const { return gen_; }
    const Attempt& attempt() const { return attempt_; }
    const ConnectSession& session() const { return session_; }
    const ConnectMeasure& measure() const { return measure_; }
    const std::optional<ServerModel>& lastTarget() const { return lastTarget_; }
    TimerId progressTimer() const { return progressTimer_; }
    TimerId connectTimer() const { return connectTimer_; }
    bool tearingDown() const { return tearingDown_; }
    const std::optional<TimeMs>& attemptStartedAt() const { return attemptStartedAt_; }
    const std::optional<TimeMs>& measureStart() const { return measure_.start; }
    bool measureRetried() const { return measure_.retried; }
    bool switchPending() const { return measure_.switchPending; }
    int switchGen() const { return measure_.switchGen; }
    const std::optional<TimeMs>& sessionStart() const { return session_.start; }
    int switchCount() const { return session_.switchCount; }
    const std::set<std::string>& triedIds() const { return session_.triedIds; }
    bool sessionRecovery() const { return session_.recovery; }
    bool keepTunnel() const { return session_.keepTunnel; }
    const std::optional<TimeMs>& gaveUpAt() const { return gaveUpAt_; }
    int gaveUpGen() const { return gaveUpGen_; }
    const std::optional<TunnelStage>& lastStage() const { return lastStage_; }
    int connEsc() const { return connEsc_; }
    const std::string& connSv() const { return connSv_; }

    // ---- Health watch and recovery ----
    TimerId healthTimer() const { return healthTimer_; }
    int healthFails() const { return healthFails_; }
    const std::optional<TimeMs>& healthFirstFailAt() const { return healthFirstFailAt_; }
    bool healthChecking() const { return healthChecking_; }
    const std::optional<TimeMs>& lastRecoveryAt() const { return lastRecoveryAt_; }
    bool recovering() const { return recovering_; }
    bool keepRetrying() const { return keepRetrying_; }
    int keepRetryCount() const { return keepRetryCount_; }
    TimerId keepRetryTimer() const { return keepRetryTimer_; }

    // ---- Requests ----
    // The power button: disconnects when on, cancels when connecting, else connects.
    Task<void> toggleFromUi(std::string src, std::function<void(const ServerModel&)> truocKhiNoi);
    // The tray's connect item and the auto-connect at start: no manual or prewarmed shortcut.
    Task<void> quickConnect(std::string src);
    Task<void> maybeAutoConnectOnBoot();
    void beginConnecting();
    Task<std::optional<ServerModel>> bestForConnect();
    bool connectStillWanted(int g);
    bool canCancelConnect() const;
    Task<void> connect(ServerModel target, ConnectRequest request);

    // ---- Tear-down and reconnects ----
    Task<void> disconnect();
    void cancelConnecting();
    void abortConnecting(std::optional<std::string> message);
    Task<void> connectTo(ServerModel target, std::optional<ChoiceSource> nguon);
    Task<void> refreshConnect();
    Task<void> useOptimalAndConnect();
    Task<void> reapplyConfig(bool boQuaKiemChung);

    // ---- Stages, adoption and the stored record ----
    // Subscribes the stage handling to the tunnel's stage stream (once).
    void listenStage();
    // Adopts a tunnel that is already up at start.
    Task<void> nhanHamLucMo();
    // The resume check: the tunnel's real state against what is shown.
    Task<void> resyncStage();
    static NhanHam parseNhanHam(const std::optional<std::string>& text);
    // The stored first-connection mark (start-up).
    Task<void> restore();

    // ---- Health watch ----
    void startHealthWatch();

    // ---- Sign-out ----
    // The person's newest request: whatever was on its way is dropped, and a try
    // under way (a connect, a recovery, a re-apply) ends with the tunnel down and
    // the state off. A live connection stays up; a disconnect runs to its end.
    void signOut();
    // No tunnel is up, as far as the stages tell: what the network shows now is
    // the person's own network.
    bool noTunnelUp() const;

    // ---- Narrow changes the rest of the state makes ----
    void clearConnectedAt() { connectedAt_.reset(); }
    void setError(std::string message) { error_ = std::move(message); }
    // Drops the stage subscription and every timer (the state goes away).
    void shutdown();

private:
    // The protocol id sent to the backend.
    std::string winProto() const;
    // {"proto": winProto}.
    EventParams _thamSoWin() const;
    // The choice-source parameters followed by _thamSoWin.
    EventParams _nguonThamSo() const;
    // A non-fatal crash report with the server and the version.
    void logNonFatal(const std::string& reason, const std::string& errorMessage, const std::string& stack = {});

    // The parts it works with.
    Clock& clock() const { return links_.clock(); }
    AppTelemetry& telemetry() const { return links_.telemetry(); }
    AppBackend& api() const { return links_.api(); }
    SecureTokenStore& store() const { return *links_.store(); }
    ServerCatalogue& catalogue() const { return links_.catalogue(); }
    RoutingSettings& routing() const { return links_.routing(); }
    PrefetchQgx& prefetch() const;
    TimeMs now() const { return clock().nowMs(); }
    void notify() { links_.notify(); }
    void later(std::int64_t ms, std::function<void()> fn) { links_.later(ms, std::move(fn)); }
    void stopTimer(TimerId& id);
    const std::optional<ServerModel>& server() const;
    bool autoOptimal() const;

    // Every end of a try, and every way to off: what each outcome leaves behind
    // (the watchdog, the recovery, the generation, the try, the progress, the
    // measure, the state).
    void endAttempt(AttemptEnd how, std::optional<std::string> error = std::nullopt);

    // ---- Progress ----
    void _startProgress();
    void _resetProgress();
    void _finishProgress();

    // ---- The pipeline and its failures (ConnectPipeline.cpp) ----
    Task<void> _connectPipeline(ServerModel target, bool isRetry, int c);
    std::int64_t _hanNac() const;
    DeadlineAction _deadlineAction() const;
    void _onConnectError(std::exception_ptr e, int c);
    void _onRegisterBlocked();
    void _scheduleConnectRetry(ServerModel target);
    void _onRetryDue(ServerModel target, int g);
    void _boCuoc(ServerModel target, std::string message, std::string reason);
    void _henWatchdog(int g, std::int64_t ms);
    void _quenPhienDo();
    // Waits for what must end before a registration: a revoke in flight, the stop
    // of a recovery's dead tunnel.
    Task<void> _beforeRegistering();

    // ---- Stages and tear-down (ConnectStages.cpp) ----
    Task<void> onStage(TunnelStage stage);
    Task<void> _xuLyConnected();
    Task<void> _commitPrefetch(std::string key, std::string serverId);
    Task<void> _revokeQuietly();
    Task<void> _refreshConnectBody();
    // A setting that changes the registration or the routes came while a try was
    // under way: it starts again with it, to the same server.
    Task<void> _restartTry();
    // Stops the running tunnel before a new server; none: no bound.
    Task<void> _goHamCuDeDoi(std::optional<std::int64_t> tranNgat);

    // ---- Server switch (ServerSwitch.cpp) ----
    bool _duocDoiMay() const;
    bool _thuDoiMay(ServerModel from, std::string reason);
    Task<void> _switchAfterTearDown(ServerModel next, int d);

    // ---- Health watch and recovery (HealthWatch.cpp) ----
    Task<void> _healthCheck();
    Task<void> _healthCheckOnce();
    Task<bool> _physicalNetUp();
    void _healthKeepRetrying(ServerModel target);
    void _onKeepRetryDue(ServerModel target, int g);
    void _endHealthRecovery();
    void _healthResetFails();
    Task<void> _verifyAutoEgress();
    Task<bool> _raMangDuoc(std::int64_t tran);

    // ---- Stored connection record (ConnRecord.cpp) ----
    Task<NhanHam> _docNhanHam();
    void _apNhanHam(const NhanHam& record);
    // Writes {"s": server, "at": start} when both are set; a failed write is ignored.
    Task<void> _persistConn();
    // Deletes the stored record without waiting; errors ignored.
    void _xoaNhanHam();

    Links links_;
    std::unique_ptr<AppTunnel> tunnel_;
    VpnConn conn_ = VpnConn::off;
    int gen_ = 0;
    Attempt attempt_;
    ConnectSession session_;
    ConnectMeasure measure_;
    std::optional<ServerModel> lastTarget_;
    std::optional<TimeMs> connectedAt_;
    std::optional<std::string> error_;
    std::string failDetail_;
    ConnectFailKind failKind_ = ConnectFailKind::none;
    std::string setupText_;
    double progress_ = 0;
    TimerId progressTimer_ = 0;
    TimerId connectTimer_ = 0;
    bool tearingDown_ = false;
    bool refreshing_ = false;
    bool firstConnDone_ = false;
    std::optional<TimeMs> attemptStartedAt_;
    std::optional<TimeMs> gaveUpAt_;
    int gaveUpGen_ = -1;
    std::optional<TunnelStage> lastStage_;
    int connEsc_ = 0;
    std::string connSv_;
    TimerId healthTimer_ = 0;
    int healthFails_ = 0;
    std::optional<TimeMs> healthFirstFailAt_;
    bool healthChecking_ = false;
    std::optional<TimeMs> lastRecoveryAt_;
    bool recovering_ = false;
    bool keepRetrying_ = false;
    int keepRetryCount_ = 0;
    TimerId keepRetryTimer_ = 0;
    // The stage stream's subscription and the number of stages heard so far.
    Signal<TunnelStage>::Id stageSub_ = 0;
    std::uint64_t stageSeq_ = 0;
    bool stageListening_ = false;
    SharedResult<void> revoking_;      // a device revoke in flight
    SharedResult<void> recoveryStop_;  // the stop of a recovery's dead tunnel
};

}  // namespace qx
