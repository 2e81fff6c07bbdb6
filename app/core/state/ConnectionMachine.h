#pragma once
// The connection machine's state: what the screens see of a connection (VpnConn,
// progress, error), the try under way, the connect session around it, the stage
// subscription, the health watch and its recovery. AppState owns it; its
// connection operations (AppStateConnect/Stages/Switch/Health.cpp) drive it.
//
// Consistency across awaits rests on gen(): an asynchronous step remembers the
// generation it started with and drops its result when the number moved on.
#include "app/core/async/Clock.h"
#include "app/core/async/Combinators.h"
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppPorts.h"
#include "app/core/state/AppTypes.h"
#include "app/core/state/ConnectAttempt.h"
#include "app/core/tunnel/TunnelStage.h"
#include "platform/ports/Signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qx {

struct AppStateTestAccess;
class AppState;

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

class ConnectionMachine {
    friend class AppState;
    friend struct AppStateTestAccess;

public:
    using TimeMs = std::int64_t;

    ConnectionMachine() = default;
    ConnectionMachine(const ConnectionMachine&) = delete;
    ConnectionMachine& operator=(const ConnectionMachine&) = delete;

    // ---- What the screens see ----
    VpnConn conn() const { return conn_; }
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

private:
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
