// The connection machine's frame: its phases, the one end of every try, the
// progress ticker and the connect requests (power button, quick connect, the
// best server for a request).
#include "app/core/state/ConnectionMachine.h"

#include "app/core/config/AppVersion.h"
#include "app/core/i18n/Translate.h"
#include "app/core/routing/PrefetchQgx.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/state/Quietly.h"
#include "app/core/state/RoutingSettings.h"
#include "app/core/state/ServerCatalogue.h"

namespace qx {

namespace {

// What an end of a try does besides the state it leaves; the columns are
// endAttempt's first steps, in their order.
struct EndRow {
    bool endRecovery;    // a health recovery under way ends
    bool newGen;         // later results of the try are dropped
    bool freshTry;       // Attempt{}: no peer, no deadline, nothing pending
    bool forgetMeasure;  // the connect-time measure goes
};

// Every enumerator has its own row and there is no default, so a compiler that warns about
// unhandled cases points here when AttemptEnd grows. The four values follow EndRow's order.
// Compare refused and cancelled: both raise the generation and clear the try, but only cancelled
// forgets the measure.
constexpr EndRow rowOf(AttemptEnd how) {
    switch (how) {
        case AttemptEnd::connected: return {false, false, false, false};
        case AttemptEnd::gaveUp: return {true, false, false, true};
        case AttemptEnd::refused: return {true, true, true, false};
        case AttemptEnd::cancelled: return {true, true, true, true};
        case AttemptEnd::aborted: return {true, true, false, true};
        case AttemptEnd::gamesDirect: return {false, true, false, false};
        case AttemptEnd::switched: return {false, true, true, false};
        case AttemptEnd::restarted: return {false, true, true, false};
        case AttemptEnd::disconnected: return {true, true, true, true};
        case AttemptEnd::signedOut: return {true, true, true, true};
        case AttemptEnd::dropped: return {true, true, true, true};
        // A disconnect's revoke still compares its generation after the tunnel stop.
        case AttemptEnd::down: return {true, false, true, true};
    }
    // Reached only by a value outside the enumerators; the all-false row then runs none of the
    // first steps.
    return {};
}

}  // namespace

const char* toString(ConnectPhase p) {
    switch (p) {
        case ConnectPhase::off: return "off";
        case ConnectPhase::choosing: return "choosing";
        case ConnectPhase::trying: return "trying";
        case ConnectPhase::startingTunnel: return "startingTunnel";
        case ConnectPhase::awaitingStage: return "awaitingStage";
        case ConnectPhase::retryDue: return "retryDue";
        case ConnectPhase::keepRetrying: return "keepRetrying";
        case ConnectPhase::on: return "on";
        case ConnectPhase::reapplying: return "reapplying";
        case ConnectPhase::disconnecting: return "disconnecting";
    }
    return "?";
}

ConnectionMachine::ConnectionMachine(Links links, std::unique_ptr<AppTunnel> tunnel)
    : links_(std::move(links)), tunnel_(std::move(tunnel)) {}

ConnectionMachine::~ConnectionMachine() = default;

// Timers and the subscription are dropped here and not in the defaulted destructor. The progress
// ticker captures this, so it must be cancelled before the machine goes. A second call finds the
// flag false and the ids 0 and does nothing.
void ConnectionMachine::shutdown() {
    if (tunnel_ && stageListening_) tunnel_->stage().disconnect(stageSub_);
    stageListening_ = false;
    for (TimerId* t : {&progressTimer_, &connectTimer_, &healthTimer_, &keepRetryTimer_}) stopTimer(*t);
}

// The phase is computed on each call and never stored, so it can't drift from the fields. While
// connecting, the tests go from the furthest step back: a try with both tunnelStarted and
// tunnelReturnedAt set reads as awaitingStage.
ConnectPhase ConnectionMachine::phase() const {
    switch (conn_) {
        case VpnConn::off: return ConnectPhase::off;
        case VpnConn::on: return tearingDown_ ? ConnectPhase::reapplying : ConnectPhase::on;
        case VpnConn::disconnecting: return ConnectPhase::disconnecting;
        case VpnConn::connecting: break;
    }
    // This comes before the tunnel tests because a pending retry outranks what the failed try left
    // behind. After a switch, retryPending is set on a fresh Attempt; without a keep-retry timer
    // that reads as retryDue.
    if (attempt_.retryPending) return keepRetryTimer_ ? ConnectPhase::keepRetrying : ConnectPhase::retryDue;
    if (attempt_.tunnelReturnedAt) return ConnectPhase::awaitingStage;
    if (attempt_.tunnelStarted) return ConnectPhase::startingTunnel;
    // Only a connect sets a deadline; a request still choosing has a fresh try.
    if (attempt_.deadline) return ConnectPhase::trying;
    return ConnectPhase::choosing;
}

// The row's steps run first, then the switch sets the visible state. The error is used only by the
// branches that end in off. Those branches don't call notify themselves.
void ConnectionMachine::endAttempt(AttemptEnd how, std::optional<std::string> error) {
    const EndRow row = rowOf(how);
    // A connected stage stopped the watchdog when it came, before the record read.
    if (how != AttemptEnd::connected) stopTimer(connectTimer_);
    if (row.endRecovery) _endHealthRecovery();
    // Coroutines that remembered the old number fail connectStillWanted when they resume, and so
    // stop acting on this try.
    if (row.newGen) ++gen_;
    // Must stay ahead of the switch below: the switched branch sets retryPending on the new
    // Attempt, and a later reset would wipe it.
    if (row.freshTry) attempt_ = Attempt{};
    if (row.forgetMeasure) _quenPhienDo();
    switch (how) {
        case AttemptEnd::connected:
            setupText_.clear();
            _finishProgress();
            conn_ = VpnConn::on;
            // A start time already set is kept, so a further connected stage doesn't restart the
            // count. The switched branch clears it, so the next server counts from its own
            // connect.
            if (!connectedAt_) connectedAt_ = now();
            return;
        case AttemptEnd::switched:
            attempt_.retryPending = true;  // the switch's own start follows its tear-down
            conn_ = VpnConn::connecting;
            connectedAt_.reset();
            error_.reset();
            setupText_ = trString("switching_server");
            _startProgress();
            return;
        case AttemptEnd::restarted:
            tearingDown_ = false;
            // Opens a new cancel guard: canCancelConnect counts from this time.
            attemptStartedAt_ = now();
            conn_ = VpnConn::connecting;
            error_.reset();
            return;
        case AttemptEnd::disconnected:
            tearingDown_ = true;
            // This is only the first half of a disconnect: the state stays disconnecting until a
            // later end takes it to off. error_ and setupText_ are left as they are.
            _resetProgress();
            conn_ = VpnConn::disconnecting;
            return;
        case AttemptEnd::gaveUp:
        case AttemptEnd::refused:
        case AttemptEnd::cancelled:
        case AttemptEnd::aborted:
        case AttemptEnd::gamesDirect:
        case AttemptEnd::signedOut:
        case AttemptEnd::dropped:
        case AttemptEnd::down:
            _resetProgress();
            setupText_.clear();
            conn_ = VpnConn::off;
            // Passing no error also clears an older message, so a plain cancel leaves none on
            // show.
            error_ = std::move(error);
            return;
    }
}

// ---- Small helpers ----

void ConnectionMachine::stopTimer(TimerId& id) {
    // 0 means no timer. Setting the id back matters beyond the cancel, since phase() takes a
    // non-zero keepRetryTimer_ as a back-off under way.
    if (id) clock().cancel(id);
    id = 0;
}

PrefetchQgx& ConnectionMachine::prefetch() const { return routing().prefetch(); }

const std::optional<ServerModel>& ConnectionMachine::server() const { return catalogue().server(); }

bool ConnectionMachine::autoOptimal() const { return catalogue().autoOptimal(); }

std::string ConnectionMachine::winProto() const { return routing().winProto(); }

EventParams ConnectionMachine::_thamSoWin() const {
    EventParams p = EventParams::object();
    p["proto"] = winProto();
    return p;
}

EventParams ConnectionMachine::_nguonThamSo() const { return withMembers(catalogue().sourceParams(), _thamSoWin()); }

void ConnectionMachine::logNonFatal(const std::string& reason, const std::string& errorMessage,
                                    const std::string& stack) {
    // Reporting must never break the path that reports, so whatever is thrown while the text is
    // built or sent is swallowed.
    try {
        std::string m = errorMessage;
        if (server()) m += "\nserver=" + server()->country + "/" + server()->countryCode;
        m += "\nos=windows v=" + std::string(kAppVersion);
        if (!stack.empty()) m += "\n" + stack;
        telemetry().recordNonFatal(reason, m);
    } catch (...) {
    }
}

// ---- Progress ----

void ConnectionMachine::_startProgress() {
    // A ticker already running keeps its value, so a switch in the middle of a connect doesn't
    // throw the bar back to 0.02.
    if (progressTimer_ && clock().isActive(progressTimer_)) return;
    progress_ = 0.02;
    // Holds firstConnDone_ as it was at the start, so the pace stays the same for this ticker's
    // whole run even if the flag changes.
    const bool first = firstConnDone_;
    progressTimer_ = clock().periodic(connect_ms::kProgressTick, [this, first] {
        progress_ = progressStep(progress_, first);
        notify();
    });
}

void ConnectionMachine::_resetProgress() {
    stopTimer(progressTimer_);
    progress_ = 0;
}

void ConnectionMachine::_finishProgress() {
    stopTimer(progressTimer_);
    progress_ = 1;
    notify();
}

// ---- Requests ----

void ConnectionMachine::beginConnecting() {
    // A request in any other state changes nothing, not even the generation.
    if (conn_ != VpnConn::off) return;
    routing().setGamesDirectNotice(false);
    tearingDown_ = false;
    // Callers read gen_ right after this method returns and compare it after each wait.
    ++gen_;
    // A starting value only; the choice of a server may replace it later.
    catalogue().setChoiceSource(catalogue().manualSource());
    attemptStartedAt_ = now();
    attempt_ = Attempt{};
    setupText_ = trString(autoOptimal() ? "setup_optimal" : "setup_prepare");
    catalogue().setSuggestOptimal(false);
    conn_ = VpnConn::connecting;
    error_.reset();
    _startProgress();
    notify();
}

// With g = 4: generation 4 and still connecting is wanted. Generation 4 but no longer connecting
// resets the progress. Generation 5 touches nothing, because the progress now belongs to the newer
// request.
bool ConnectionMachine::connectStillWanted(int g) {
    if (g == gen_ && conn_ == VpnConn::connecting) return true;
    if (g == gen_) _resetProgress();
    return false;
}

bool ConnectionMachine::canCancelConnect() const {
    // Guards against a quick second press cancelling what the first began. An age of exactly
    // kCancelGuard still refuses; no recorded start allows the cancel.
    return !attemptStartedAt_ || now() - *attemptStartedAt_ > connect_ms::kCancelGuard;
}

Task<void> ConnectionMachine::toggleFromUi(std::string src, std::function<void(const ServerModel&)> truocKhiNoi) {
    switch (conn_) {
        case VpnConn::on:
            co_await disconnect();
            co_return;
        case VpnConn::connecting:
            if (canCancelConnect()) cancelConnecting();
            co_return;
        case VpnConn::disconnecting:
            co_return;
        case VpnConn::off:
            break;
    }
    telemetry().logConnectTap(src);
    beginConnecting();
    const int g = gen_;
    std::optional<ServerModel> chosen = co_await bestForConnect();
    // The person may have cancelled or started anew during the choice; going on would connect for
    // a dead request.
    if (!connectStillWanted(g)) co_return;
    if (!chosen) {
        abortConnecting(trString("no_server"));
        telemetry().logConnectFailed("no_server", _nguonThamSo());
        co_return;
    }
    // Runs only once a server is chosen and still wanted, just before the connect; an empty
    // function is skipped.
    if (truocKhiNoi) truocKhiNoi(*chosen);
    co_await connect(*chosen, {});
}

Task<void> ConnectionMachine::quickConnect(std::string src) {
    if (conn_ != VpnConn::off) co_return;
    telemetry().logConnectTap(src);
    beginConnecting();
    const int g = gen_;
    std::optional<ServerModel> chosen;
    std::optional<ChoiceSource> source;
    const RoutingSettings& r = routing();
    // A game pick leaves source empty, so the choice source set by beginConnecting stands.
    if (r.gameMode() && !r.gameIds().empty() && autoOptimal()) chosen = co_await links_.bestForGame();
    if (!chosen) {
        auto best = co_await catalogue().chooseBest();
        chosen = best.first;
        source = best.second;
    }
    if (!connectStillWanted(g)) co_return;
    // Set only after the check above, so an outdated request can't overwrite the source of a newer
    // one.
    if (source) catalogue().setChoiceSource(*source);
    if (!chosen) {
        abortConnecting(std::nullopt);
        telemetry().logConnectFailed("no_server", _nguonThamSo());
        co_return;
    }
    // Spawned, not awaited: this task ends while the connect goes on, unlike toggleFromUi, which
    // waits for it.
    spawn(connect(*chosen, {}), "ConnectionMachine::connect");
}

Task<void> ConnectionMachine::maybeAutoConnectOnBoot() {
    const std::string src = "auto_boot";
    if (routing().autoConnect() && conn_ == VpnConn::off) co_await quickConnect(src);
}

// Tries in turn the manual server, the game server, a fresh prewarmed one and a new choice. An
// empty result means nothing could be chosen.
Task<std::optional<ServerModel>> ConnectionMachine::bestForConnect() {
    const int g = gen_;
    ServerCatalogue& cat = catalogue();
    const bool games = routing().gameMode() && !routing().gameIds().empty();
    if (!autoOptimal() && server()) {
        cat.setChoiceSource(cat.manualSource());
        if (games) {
            std::optional<ServerModel> refreshed = co_await links_.bestForGame();  // only refreshes the route decision
            (void)refreshed;
        }
        // Read again after the wait, so a server picked in the meantime counts.
        std::optional<ServerModel> manual = server();
        co_return manual;
    }
    if (games) {
        std::optional<ServerModel> forGame = co_await links_.bestForGame();
        if (forGame) co_return forGame;
    }
    // Both sides are cut to whole seconds. Were the limit 60000 ms, an age of 60999 ms would give
    // 60 and pass, while 61000 would not.
    if (cat.prewarmServer() && cat.prewarmAt() &&
        (now() - *cat.prewarmAt()) / 1000 <= ServerCatalogue::kPrewarmFreshMs / 1000) {
        // Only cc, oc and tn are taken from the prewarm source; anything else keeps the value
        // given here.
        ChoiceSource src{"-", "-", "w", 0};
        if (cat.prewarmSource()) {
            src.cc = cat.prewarmSource()->cc;
            src.oc = cat.prewarmSource()->oc;
            src.tn = cat.prewarmSource()->tn;
        }
        cat.setChoiceSource(src);
        // Copied before the next prewarm starts, so the answer holds even if that run replaces the
        // stored server.
        std::optional<ServerModel> warm = cat.prewarmServer();
        startQuietly(cat.prewarmBest());
        co_return warm;
    }
    for (int round = 0; round < 2; ++round) {
        auto r = co_await cat.chooseBest();
        // The generation guards only the shared choice source. The server is returned either way,
        // and the caller's own check drops it if outdated.
        if (gen_ == g)
            cat.setChoiceSource(r.second ? *r.second
                                         : ChoiceSource{"-", ServerCatalogue::cc2(cat.homeCountry()), "f", 0});
        if (r.first || round == 1) co_return r.first;
        // With servers listed but none chosen, a reload is not tried. Only an empty list in round
        // 0 leads to loadServers, and round 1 then returns whatever it finds.
        if (!cat.servers().empty()) co_return std::nullopt;
        // Nothing to choose from at all: reload the list and choose once more.
        co_await cat.loadServers();
    }
    co_return std::nullopt;
}

}  // namespace qx
