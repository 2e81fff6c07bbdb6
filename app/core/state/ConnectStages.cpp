// Tunnel stages turned into connection states, the bookkeeping of a success,
// and the operations that take a tunnel down: disconnect, cancel, abort and the
// reconnects to a given, refreshed, optimal or re-configured server.
#include "app/core/i18n/Translate.h"
#include "base/log/DebugLog.h"
#include "app/core/routing/PrefetchQgx.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/state/ConnectionMachine.h"
#include "app/core/state/Quietly.h"
#include "app/core/state/RoutingSettings.h"
#include "app/core/state/ServerCatalogue.h"
#include "app/core/store/SecureTokenStore.h"
#include "app/core/telemetry/Analytics.h"

#include <algorithm>

namespace qx {

// ---- Stages ----

void ConnectionMachine::listenStage() {
    if (stageListening_ || !tunnel_) return;
    stageListening_ = true;
    stageSub_ = tunnel_->stage().connect([this](TunnelStage s) { spawn(onStage(s), "ConnectionMachine::onStage"); });
}

Task<void> ConnectionMachine::onStage(TunnelStage st) {
    ++stageSeq_;
    if (!lastStage_ || *lastStage_ != st) {
        const bool had = lastStage_.has_value();
        lastStage_ = st;
        api().nghiHuuKetNoi();
        api().vpnDoiTrangThai(had, st == TunnelStage::disconnected);
    }
    if (st == TunnelStage::connecting) co_return;
    if (st == TunnelStage::connected) {
        co_await _xuLyConnected();
        co_return;
    }
    // The stop that precedes a new tunnel start is not a drop.
    if (conn_ == VpnConn::connecting && !attempt_.tunnelStarted) co_return;
    stopTimer(connectTimer_);
    if (recovering_ && conn_ == VpnConn::connecting && !tearingDown_ && server()) {
        _scheduleConnectRetry(*server());
        co_return;
    }
    if (conn_ == VpnConn::connecting && attempt_.watchdogFired && !tearingDown_ && server()) {
        _scheduleConnectRetry(*server());
        co_return;
    }
    if (routing().killSwitch() && !tearingDown_ && conn_ == VpnConn::on && server()) {
        conn_ = VpnConn::connecting;
        notify();
        spawn(connect(*server(), {.giuHam = true}), "ConnectionMachine::connect");
    } else if (conn_ == VpnConn::on && !tearingDown_ && server() && connectedAt_ &&
               (now() - *connectedAt_) / 1000 < connect_ms::kEarlyDrop / 1000) {
        conn_ = VpnConn::connecting;
        notify();
        _scheduleConnectRetry(*server());
    } else if (conn_ == VpnConn::connecting && !tearingDown_ && server()) {
        _scheduleConnectRetry(*server());
    } else if (conn_ != VpnConn::off) {
        endAttempt(conn_ == VpnConn::connecting ? AttemptEnd::dropped : AttemptEnd::down);
        _xoaNhanHam();
        notify();
        later(800, [this] { startQuietly(catalogue().loadGeo()); });
    }
    tearingDown_ = false;
}

bool ConnectionMachine::noTunnelUp() const {
    // A try that called the tunnel counts only while it runs: after a give-up its
    // tunnel is stopped, and the last stage tells whether one is still up.
    const bool tryHasTunnel = conn_ == VpnConn::connecting && attempt_.tunnelStarted;
    return conn_ != VpnConn::on && !tryHasTunnel && (!lastStage_ || *lastStage_ == TunnelStage::disconnected);
}

Task<void> ConnectionMachine::_xuLyConnected() {
    stopTimer(connectTimer_);
    _endHealthRecovery();
    if (conn_ != VpnConn::on) _healthResetFails();
    failKind_ = ConnectFailKind::none;
    if (conn_ == VpnConn::on) co_return;
    const bool wasConnecting = conn_ == VpnConn::connecting;
    // A stage heard while the stored record is read wins over this one.
    const std::uint64_t heard = stageSeq_;
    if (conn_ == VpnConn::off) {
        // A late success of an attempt that has just given up is not adopted.
        if (gaveUpGen_ == gen_ && gaveUpAt_ && now() - *gaveUpAt_ < connect_ms::kLateSuccess) co_return;
        const int g = gen_;
        NhanHam record;
        try {
            record = co_await _docNhanHam();
        } catch (...) {
        }
        if (conn_ != VpnConn::off || gen_ != g || stageSeq_ != heard) co_return;
        _apNhanHam(record);
    } else if (conn_ == VpnConn::connecting && !server()) {
        const int g = gen_;
        NhanHam record;
        try {
            record = co_await _docNhanHam();
        } catch (...) {
        }
        // A cancel, a disconnect or a newer request during the read stands.
        if (conn_ != VpnConn::connecting || gen_ != g || stageSeq_ != heard) co_return;
        if (record.second) {
            catalogue().setServer(record.second);
            connectedAt_ = record.first;
        }
    }

    if (!firstConnDone_) {
        firstConnDone_ = true;
        startQuietly(store().saveFirstConn());
    }
    catalogue().clearIp();
    endAttempt(AttemptEnd::connected);
    notify();

    const std::string p = winProto();
    if (p != "quorguardx") prefetch().boVi("hs");
    if (!(session_.keepTunnel && !connSv_.empty())) connEsc_ = wasConnecting ? prefetch().esc() : 0;
    connSv_ = server() ? sv6(server()->id) : std::string();

    EventParams m = connectMetrics(now(), wasConnecting && measure_.retried,
                                   wasConnecting ? measure_.start : std::optional<std::int64_t>());
    m["sw"] = wasConnecting ? session_.switchCount : 0;
    m["esc"] = connEsc_;
    m["pre"] = wasConnecting ? prefetch().pre() : 0;
    m["sv"] = connSv_;
    m["nk"] = 0;
    telemetry().logConnect(server() ? server()->countryCode : std::string(), withMembers(std::move(m), _nguonThamSo()));
    debugLine("QXNOI da_noi ip=" + (server() ? server()->ipAddress : std::string()) + " proto=" + p +
              " sw=" + std::to_string(session_.switchCount));

    if (p == "quorguardx" && server()) {
        if (auto commit = prefetch().layCommit(server()->id))
            spawn(_commitPrefetch(commit->first, commit->second), "ConnectionMachine::_commitPrefetch");
    }
    measure_.start.reset();
    measure_.retried = false;
    startQuietly(_persistConn());
    if (server()) catalogue().noteRecent(*server());
    later(1'500, [this] { startQuietly(catalogue().loadGeo()); });
    if (routing().gameMode()) spawn(links_.verifyGame(lastTarget_), "ConnectionMachine::_kiemChungGame");
    if (wasConnecting && routing().proto() == "auto" && server())
        spawn(_verifyAutoEgress(), "ConnectionMachine::_verifyAutoEgress");
}

Task<void> ConnectionMachine::_commitPrefetch(std::string key, std::string serverId) {
    try {
        const std::string proto = "quorguardx";
        const std::optional<std::string> mode = std::string("commit");
        DeviceRegistration r = co_await api().registerDevice(proto, key, serverId, mode);
        (void)r;
        debugLine("QXNOI prefetch commit sv=" + serverId + " ok=1");
    } catch (...) {
        debugLine("QXNOI prefetch commit sv=" + serverId + " ok=0");
    }
}

// ---- Tear-down ----

Task<void> ConnectionMachine::disconnect() {
    if (conn_ == VpnConn::on && connectedAt_) {
        const std::int64_t seconds = std::max<std::int64_t>(0, now() - *connectedAt_) / 1000;
        telemetry().logDisconnect(seconds, connEsc_, _thamSoWin(), connSv_);
    }
    endAttempt(AttemptEnd::disconnected);
    notify();
    _xoaNhanHam();
    const int g = gen_;
    try {
        co_await tunnel_->disconnect();
    } catch (...) {
    }
    // The tunnel's disconnected stage may already have set the state off and a
    // new connect taken over: its registration must not be revoked.
    if (gen_ == g) {
        revoking_ = SharedResult<void>(_revokeQuietly());
        SharedResult<void> revoke = revoking_;
        co_await revoke;
    }
    if (conn_ == VpnConn::disconnecting) {
        endAttempt(AttemptEnd::down);
        notify();
        later(800, [this] { startQuietly(catalogue().loadGeo()); });
    }
}

Task<void> ConnectionMachine::_revokeQuietly() {
    try {
        co_await api().revokeDevice();
    } catch (...) {
    }
}

void ConnectionMachine::cancelConnecting() {
    if (conn_ != VpnConn::connecting) return;
    endAttempt(AttemptEnd::cancelled);
    startQuietly(tunnel_->disconnect());
    notify();
}

void ConnectionMachine::signOut() {
    if (conn_ == VpnConn::disconnecting) return;  // its revoke still goes out
    // A late success of a try that has just given up stays ignored.
    const bool justGaveUp = gaveUpGen_ == gen_;
    const ConnectPhase p = phase();
    if (p == ConnectPhase::on || p == ConnectPhase::off) {
        _endHealthRecovery();
        ++gen_;  // a refresh's choice, a re-apply's connect: none of them goes on
    } else {
        endAttempt(AttemptEnd::signedOut);
        startQuietly(tunnel_->disconnect());
        _xoaNhanHam();
        notify();
    }
    if (justGaveUp) gaveUpGen_ = gen_;
}

void ConnectionMachine::abortConnecting(std::optional<std::string> message) {
    endAttempt(AttemptEnd::aborted, message);
    notify();
    logNonFatal("vpn_abort", message.value_or("aborted"));
}

Task<void> ConnectionMachine::_goHamCuDeDoi(std::optional<std::int64_t> tranNgat) {
    try {
        if (tranNgat) {
            const bool inTime = co_await withTimeout(clock(), tunnel_->disconnect(), *tranNgat);
            (void)inTime;
        } else {
            co_await tunnel_->disconnect();
        }
    } catch (...) {
    }
}

// ---- Reconnects ----

Task<void> ConnectionMachine::connectTo(ServerModel target, std::optional<ChoiceSource> nguon) {
    catalogue().setChoiceSource(nguon ? *nguon : catalogue().manualSource());
    if (conn_ == VpnConn::on || conn_ == VpnConn::connecting) {
        _endHealthRecovery();
        endAttempt(AttemptEnd::restarted);
        const int g = gen_;
        catalogue().setServer(target);
        connectedAt_.reset();
        notify();
        co_await _goHamCuDeDoi(std::nullopt);
        co_await delay(clock(), 350);
        if (gen_ != g) co_return;
    }
    co_await connect(target, {});
}

Task<void> ConnectionMachine::refreshConnect() {
    if (refreshing_ || catalogue().servers().empty() || conn_ == VpnConn::connecting) co_return;
    refreshing_ = true;
    notify();
    std::exception_ptr failure;
    try {
        co_await _refreshConnectBody();
    } catch (...) {
        failure = std::current_exception();
    }
    refreshing_ = false;
    notify();
    if (failure) std::rethrow_exception(failure);
}

Task<void> ConnectionMachine::_refreshConnectBody() {
    ServerCatalogue& cat = catalogue();
    std::optional<ServerModel> next;
    std::optional<ChoiceSource> source;
    if (autoOptimal()) {
        // The automatic choice never reads the current server, so it stays where
        // the screens and the stage handling see it while the choice runs.
        const int g = gen_;
        ServerCatalogue::Choice r = co_await cat.chooseBest();
        // A newer request (a disconnect, a press, another server) or a manual
        // choice came meanwhile: it stands, this choice is dropped.
        if (gen_ != g || !autoOptimal()) co_return;
        next = r.first;
        source = r.second;
    } else if (server()) {
        next = cat.pickInLoc(server()->locKey());
        if (!next) next = server();
    }
    if (!next) next = server();
    if (!next) co_return;
    if (source)
        cat.setChoiceSource(*source);
    else if (!autoOptimal())
        cat.setChoiceSource(cat.manualSource());
    endAttempt(AttemptEnd::restarted);
    const int g = gen_;
    if (autoOptimal()) cat.setServer(std::nullopt);
    notify();
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    co_await delay(clock(), 350);
    if (gen_ == g) spawn(connect(*next, {}), "ConnectionMachine::connect");
}

Task<void> ConnectionMachine::useOptimalAndConnect() {
    if (conn_ == VpnConn::connecting || conn_ == VpnConn::disconnecting) co_return;
    ServerCatalogue& cat = catalogue();
    const std::optional<ServerModel> old = server();
    const bool wasOn = conn_ == VpnConn::on;
    cat.setSuggestOptimal(false);
    error_.reset();
    cat.setAutoOptimal();
    telemetry().event("use_optimal_tap", EventParams{{"on", wasOn ? 1 : 0}});
    if (!wasOn && !old) {
        const std::string src = "use_optimal";
        co_await toggleFromUi(src, {});
        co_return;
    }
    if (!wasOn) telemetry().logConnectTap("use_optimal");
    std::set<std::string> tried;
    if (old) tried.insert(old->id);
    std::optional<ServerModel> next = mayKe(cat.freshBestList(), tried, true);
    if (next) {
        const ServerModel to = *next;
        std::optional<ChoiceSource> from = ChoiceSource{"-", "-", "b", 0};
        if (cat.bestListSource()) from = *cat.bestListSource();
        co_await connectTo(to, from);
        co_return;
    }
    _endHealthRecovery();
    endAttempt(AttemptEnd::restarted);
    const int g = gen_;
    connectedAt_.reset();
    setupText_ = std::string(tr("setup_optimal"));
    _startProgress();
    notify();
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    co_await delay(clock(), 350);
    if (gen_ != g || conn_ != VpnConn::connecting) co_return;
    auto r = co_await cat.chooseBest();
    // The next server comes from the refreshed list: wait for its last probes.
    if (cat.bestListDone().isValid() && !cat.bestListDone().isReady()) {
        SharedResult<void> listDone = cat.bestListDone();
        co_await listDone;
    }
    if (gen_ != g || conn_ != VpnConn::connecting) co_return;
    if (r.second) cat.setChoiceSource(*r.second);
    std::vector<ServerModel> candidates = ServerCatalogue::preferNotBlocked(cat.servers());
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ServerModel& a, const ServerModel& b) { return a.load < b.load; });
    next = mayKe(cat.freshBestList(), tried, true);
    if (!next) next = mayKe(candidates, tried, true);
    if (!next) {
        abortConnecting(std::string(tr("no_server")));
        telemetry().logConnectFailed("no_server", _nguonThamSo());
        co_return;
    }
    co_await connect(*next, {});
}

Task<void> ConnectionMachine::reapplyConfig(bool boQuaKiemChung) {
    if (conn_ == VpnConn::connecting) {
        co_await _restartTry();
        co_return;
    }
    if (conn_ != VpnConn::on || !server()) co_return;
    const int g = gen_;
    const ServerModel target = *server();
    tearingDown_ = true;
    attempt_ = Attempt{};
    co_await _goHamCuDeDoi(std::nullopt);
    co_await delay(clock(), 600);
    if (gen_ != g) co_return;
    // The connect below takes the next generation; its game check is skipped.
    if (boQuaKiemChung) routing().setSkipVerifyGen(g + 1);
    tearingDown_ = false;
    const ServerModel again = server() ? *server() : target;
    co_await connect(again, {});
}

Task<void> ConnectionMachine::_restartTry() {
    // A request still choosing (or a switch, a reconnect still tearing down) has
    // no try yet: the one it starts reads the new setting.
    if (!attempt_.deadline || !server()) co_return;
    const ServerModel target = *server();
    const ConnectRequest again{.giuHam = session_.keepTunnel && !session_.recovery, .healthRecovery = recovering_};
    const std::optional<TimeMs> requestedAt = attemptStartedAt_;  // the same request goes on
    _endHealthRecovery();
    endAttempt(AttemptEnd::restarted);
    attemptStartedAt_ = requestedAt;
    const int g = gen_;
    notify();
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    co_await delay(clock(), 600);
    if (gen_ != g || conn_ != VpnConn::connecting) co_return;
    co_await connect(target, again);
}

}  // namespace qx
