// Tunnel stages turned into connection states, the bookkeeping of a success,
// and the operations that take a tunnel down: disconnect, cancel, abort and the
// reconnects to a given, refreshed, optimal or re-configured server.
#include "app/core/i18n/Translate.h"
#include "app/core/log/DebugLog.h"
#include "app/core/state/AppState.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/telemetry/Analytics.h"

#include <algorithm>

namespace qx {

namespace {
// An id of 0 means no timer is set. Resetting it after the cancel makes a second call harmless and
// keeps a stale id from being cancelled later.
void stopTimer(Clock& clock, TimerId& id) {
    if (id) clock.cancel(id);
    id = 0;
}
}  // namespace

// ---- Stages ----

Task<void> AppState::onStage(TunnelStage st) {
    // Counts repeated stages too, so that _xuLyConnected can notice any stage that arrived while
    // it was waiting for the stored record.
    ++machine_.stageSeq_;
    // The backend client hears of a stage only when it differs from the last one. The flag had is
    // false for the first stage of all, which has nothing before it to change from.
    if (!machine_.lastStage_ || *machine_.lastStage_ != st) {
        const bool had = machine_.lastStage_.has_value();
        machine_.lastStage_ = st;
        api()->nghiHuuKetNoi();
        api()->vpnDoiTrangThai(had, st == TunnelStage::disconnected);
    }
    // This stage changes no state: whoever started the attempt has already set it to connecting.
    if (st == TunnelStage::connecting) co_return;
    if (st == TunnelStage::connected) {
        co_await _xuLyConnected();
        co_return;
    }
    // The stop that precedes a new tunnel start is not a drop.
    if (machine_.conn_ == VpnConn::connecting && !machine_.attempt_.tunnelStarted) co_return;
    // From here on the tunnel is down. The timer is stopped first, so that one set for the ended
    // attempt cannot act on the retry or the off state chosen below.
    stopTimer(*clock_, machine_.connectTimer_);
    // A recovery under way goes on to another attempt instead of falling to off. A wanted
    // tear-down is excluded, and a retry needs a server to aim at.
    if (machine_.recovering_ && machine_.conn_ == VpnConn::connecting && !machine_.tearingDown_ && server()) {
        _scheduleConnectRetry(*server());
        co_return;
    }
    if (machine_.conn_ == VpnConn::connecting && machine_.attempt_.watchdogFired && !machine_.tearingDown_ && server()) {
        _scheduleConnectRetry(*server());
        co_return;
    }
    // With the kill switch on, a drop nobody asked for leads straight to a reconnect. The state
    // leaves on before the connect is spawned, so a repeated down stage does not start a second
    // one here, and giuHam tells the connect that the session keeps its tunnel.
    if (killSwitch() && !machine_.tearingDown_ && machine_.conn_ == VpnConn::on && server()) {
        machine_.conn_ = VpnConn::connecting;
        notify();
        spawn(connect(*server(), {.giuHam = true}), "AppState::connect");
    } else if (machine_.conn_ == VpnConn::on && !machine_.tearingDown_ && server() && machine_.connectedAt_ &&
               (now() - *machine_.connectedAt_) / 1000 < connect_ms::kEarlyDrop / 1000) {
        // Without the kill switch, only a tunnel that drops soon after its success is retried.
        // Both sides of the test are cut to whole seconds, so a tunnel that was up for 9,999 ms
        // counts as 9.
        machine_.conn_ = VpnConn::connecting;
        notify();
        _scheduleConnectRetry(*server());
    } else if (machine_.conn_ == VpnConn::connecting && !machine_.tearingDown_ && server()) {
        _scheduleConnectRetry(*server());
    } else if (machine_.conn_ != VpnConn::off) {
        // What remains is a wanted stop, a drop after the early window, or a state with no server
        // to retry. A state that is already off is left alone, so a late stage neither notifies
        // again nor schedules another geo load.
        machine_.conn_ = VpnConn::off;
        machine_.setupText_.clear();
        _xoaNhanHam();
        notify();
        _later(800, [this] { _quiet(loadGeo()); });
    }
    // Cleared last, since the branches above need it to tell a wanted stop from a drop.
    machine_.tearingDown_ = false;
}

// Handles a tunnel that reports success in three situations: already on, where little is done;
// connecting, the normal end of an attempt; and off, where a running tunnel is adopted with the
// help of its stored record. The last two share the bookkeeping at the end.
Task<void> AppState::_xuLyConnected() {
    stopTimer(*clock_, machine_.connectTimer_);
    _endHealthRecovery();
    // A repeated success while on keeps the count of failed health checks; only a change to on
    // starts it afresh.
    if (machine_.conn_ != VpnConn::on) _healthResetFails();
    machine_.failKind_ = ConnectFailKind::none;
    if (machine_.conn_ == VpnConn::on) co_return;
    // Taken before the state changes, because the metrics below depend on it: an adopted tunnel
    // has no attempt to measure and reports zero switches and no start time.
    const bool wasConnecting = machine_.conn_ == VpnConn::connecting;
    // A stage heard while the stored record is read wins over this one.
    const std::uint64_t heard = machine_.stageSeq_;
    if (machine_.conn_ == VpnConn::off) {
        // A late success of an attempt that has just given up is not adopted.
        if (machine_.gaveUpGen_ == machine_.gen_ && machine_.gaveUpAt_ && now() - *machine_.gaveUpAt_ < connect_ms::kLateSuccess) co_return;
        // The generation and the state are compared again after the read. If a connect or
        // disconnect came in meanwhile, that newer action owns the state and this success is
        // dropped.
        const int g = machine_.gen_;
        // A failed read leaves the record empty, and the adoption goes on with that.
        NhanHam record;
        try {
            record = co_await _docNhanHam();
        } catch (...) {
        }
        if (machine_.conn_ != VpnConn::off || machine_.gen_ != g || machine_.stageSeq_ != heard) co_return;
        _apNhanHam(record);
    } else if (machine_.conn_ == VpnConn::connecting && !server()) {
        // A success without a known server takes both server and start time from the record. If
        // the record has no server, the success still counts and the server stays unknown.
        NhanHam record;
        try {
            record = co_await _docNhanHam();
        } catch (...) {
        }
        if (machine_.stageSeq_ != heard) co_return;
        if (record.second) {
            catalogue_.setServer(record.second);
            machine_.connectedAt_ = record.first;
        }
    }

    machine_.setupText_.clear();
    if (!machine_.firstConnDone_) {
        machine_.firstConnDone_ = true;
        _quiet(store()->saveFirstConn());
    }
    catalogue_.clearIp();
    _finishProgress();
    machine_.conn_ = VpnConn::on;
    // A start time taken from the record is kept, so the running time of an adopted tunnel does
    // not begin again at zero.
    if (!machine_.connectedAt_) machine_.connectedAt_ = now();
    notify();

    const std::string p = winProto();
    if (p != "quorguardx") prefetch().boVi("hs");
    // When the session keeps its tunnel and a server was already noted, the earlier value stays;
    // otherwise it is read anew, or set to 0 for an adopted tunnel.
    if (!(machine_.session_.keepTunnel && !machine_.connSv_.empty())) machine_.connEsc_ = wasConnecting ? prefetch().esc() : 0;
    machine_.connSv_ = server() ? sv6(server()->id) : std::string();

    // Must be built before measure_ is reset further down, or the start time and the retry mark
    // would be lost from the event.
    EventParams m = connectMetrics(now(), wasConnecting && machine_.measure_.retried,
                                   wasConnecting ? machine_.measure_.start : std::optional<std::int64_t>());
    m["sw"] = wasConnecting ? machine_.session_.switchCount : 0;
    m["esc"] = machine_.connEsc_;
    m["pre"] = wasConnecting ? prefetch().pre() : 0;
    m["sv"] = machine_.connSv_;
    m["nk"] = 0;
    telemetry().logConnect(server() ? server()->countryCode : std::string(), withMembers(std::move(m), _nguonThamSo()));
    debugLine("QXNOI da_noi ip=" + (server() ? server()->ipAddress : std::string()) + " proto=" + p +
              " sw=" + std::to_string(machine_.session_.switchCount));

    if (p == "quorguardx" && server()) {
        if (auto commit = prefetch().layCommit(server()->id))
            spawn(_commitPrefetch(commit->first, commit->second), "AppState::_commitPrefetch");
    }
    // Reset once reported, so that the next connection does not inherit this one's start time.
    machine_.measure_.start.reset();
    machine_.measure_.retried = false;
    _quiet(_persistConn());
    if (server()) _ghiGanDay(*server());
    _later(1'500, [this] { _quiet(loadGeo()); });
    if (gameMode()) spawn(_kiemChungGame(machine_.lastTarget_), "AppState::_kiemChungGame");
    // Runs only for an attempt made here, not for an adopted tunnel.
    if (wasConnecting && proto() == "auto" && server()) spawn(_verifyAutoEgress(), "AppState::_verifyAutoEgress");
}

// Registers the key of a prefetched peer again with the mode commit, once its tunnel is up. The
// strings are taken by value because the task is spawned and outlives the caller's locals. A
// failure is only logged and the tunnel stays as it is.
Task<void> AppState::_commitPrefetch(std::string key, std::string serverId) {
    try {
        const std::string proto = "quorguardx";
        const std::optional<std::string> mode = std::string("commit");
        DeviceRegistration r = co_await api()->registerDevice(proto, key, serverId, mode);
        (void)r;
        debugLine("QXNOI prefetch commit sv=" + serverId + " ok=1");
    } catch (...) {
        debugLine("QXNOI prefetch commit sv=" + serverId + " ok=0");
    }
}

// ---- Tear-down ----

Task<void> AppState::disconnect() {
    // Reported before the state changes, and only for a tunnel that was on. The time is cut to
    // whole seconds, so 61,900 ms gives 61, and a clock that went back gives 0.
    if (machine_.conn_ == VpnConn::on && machine_.connectedAt_) {
        const std::int64_t seconds = std::max<std::int64_t>(0, now() - *machine_.connectedAt_) / 1000;
        telemetry().logDisconnect(seconds, machine_.connEsc_, _thamSoWin(), machine_.connSv_);
    }
    // Set before the tunnel is asked to stop, so that onStage takes the coming stage as wanted.
    // Raising the generation makes waiting connects that compare it give up.
    machine_.tearingDown_ = true;
    ++machine_.gen_;
    _quenPhienDo();
    _endHealthRecovery();
    stopTimer(*clock_, machine_.connectTimer_);
    machine_.attempt_ = Attempt{};
    _resetProgress();
    machine_.conn_ = VpnConn::disconnecting;
    notify();
    _xoaNhanHam();
    const int g = machine_.gen_;
    // An error from the tunnel is swallowed so that the revoke and the change to off still follow.
    try {
        co_await machine_.tunnel_->disconnect();
    } catch (...) {
    }
    // The tunnel's disconnected stage may already have set the state off and a
    // new connect taken over: its registration must not be revoked.
    if (machine_.gen_ == g) {
        // Kept in the state so that a connect started meanwhile can wait for it in
        // _beforeRegistering. The local copy holds the result awaited here even if the member is
        // replaced.
        machine_.revoking_ = SharedResult<void>(_revokeQuietly());
        SharedResult<void> revoke = machine_.revoking_;
        co_await revoke;
    }
    // The disconnected stage may have set off already and scheduled the geo load; then there is
    // nothing left to do.
    if (machine_.conn_ == VpnConn::disconnecting) {
        machine_.conn_ = VpnConn::off;
        notify();
        _later(800, [this] { _quiet(loadGeo()); });
    }
}

// Swallows errors, so that neither disconnect nor a connect waiting on the shared result is
// stopped by a failed revoke.
Task<void> AppState::_revokeQuietly() {
    try {
        co_await api()->revokeDevice();
    } catch (...) {
    }
}

// To be awaited before a device registration. Results that were never started or are already
// finished cost no wait.
Task<void> AppState::_beforeRegistering() {
    // A revoke still on its way would cancel the registration that follows it.
    if (machine_.revoking_.isValid() && !machine_.revoking_.isReady()) {
        SharedResult<void> revoke = machine_.revoking_;
        co_await revoke;
    }
    // The dead tunnel of a recovery is being stopped so the backend is reached directly.
    if (machine_.recoveryStop_.isValid() && !machine_.recoveryStop_.isReady()) {
        SharedResult<void> stop = machine_.recoveryStop_;
        co_await stop;
        co_await delay(*clock_, 0);  // its disconnected stage lands before a new tunnel starts
    }
}

// Unlike disconnect, this does not wait for the tunnel: the state is off at once, and the
// disconnected stage that follows finds it off and changes nothing. Any state but connecting is
// left untouched.
void AppState::cancelConnecting() {
    if (machine_.conn_ != VpnConn::connecting) return;
    ++machine_.gen_;
    _quenPhienDo();
    _endHealthRecovery();
    stopTimer(*clock_, machine_.connectTimer_);
    machine_.attempt_ = Attempt{};
    _resetProgress();
    _quiet(machine_.tunnel_->disconnect());
    machine_.conn_ = VpnConn::off;
    machine_.error_.reset();
    machine_.setupText_.clear();
    notify();
}

// Ends an attempt with an error to show, but does not stop the tunnel; that is left to the caller.
// Without a message the shown error is cleared and the log says "aborted".
void AppState::abortConnecting(std::optional<std::string> message) {
    ++machine_.gen_;
    _quenPhienDo();
    _endHealthRecovery();
    stopTimer(*clock_, machine_.connectTimer_);
    _resetProgress();
    machine_.setupText_.clear();
    machine_.conn_ = VpnConn::off;
    machine_.error_ = message;
    notify();
    logNonFatal("vpn_abort", message.value_or("aborted"));
}

// Stops the old tunnel, waiting at most tranNgat milliseconds, or until it is done when none is
// given. A timeout and an error both end normally, so callers go on to the next start either way
// and must check the generation themselves.
Task<void> AppState::_goHamCuDeDoi(std::optional<std::int64_t> tranNgat) {
    try {
        if (tranNgat) {
            const bool inTime = co_await withTimeout(*clock_, machine_.tunnel_->disconnect(), *tranNgat);
            (void)inTime;
        } else {
            co_await machine_.tunnel_->disconnect();
        }
    } catch (...) {
    }
}

// ---- Reconnects ----

Task<void> AppState::connectTo(ServerModel target, std::optional<ChoiceSource> nguon) {
    catalogue_.setChoiceSource(nguon ? *nguon : _nguonTay());
    // A tunnel that is up or starting is stopped first; from any other state the connect begins
    // directly.
    if (machine_.conn_ == VpnConn::on || machine_.conn_ == VpnConn::connecting) {
        stopTimer(*clock_, machine_.connectTimer_);
        _endHealthRecovery();
        const int g = ++machine_.gen_;
        // With a fresh attempt whose tunnel has not started and the state at connecting, onStage
        // ignores the stop of the old tunnel instead of retrying.
        machine_.attempt_ = Attempt{};
        machine_.tearingDown_ = false;
        machine_.attemptStartedAt_ = now();
        machine_.conn_ = VpnConn::connecting;
        machine_.error_.reset();
        catalogue_.setServer(target);
        machine_.connectedAt_.reset();
        notify();
        co_await _goHamCuDeDoi(std::nullopt);
        co_await delay(*clock_, 350);
        // Another connect, cancel or disconnect during the wait raised the generation and takes
        // over.
        if (machine_.gen_ != g) co_return;
    }
    co_await connect(target);
}

Task<void> AppState::refreshConnect() {
    if (machine_.refreshing_ || servers().empty() || machine_.conn_ == VpnConn::connecting) co_return;
    machine_.refreshing_ = true;
    notify();
    // The error is held back until refreshing_ is cleared and announced; otherwise a failed
    // refresh would block all later ones.
    std::exception_ptr failure;
    try {
        co_await _refreshConnectBody();
    } catch (...) {
        failure = std::current_exception();
    }
    machine_.refreshing_ = false;
    notify();
    if (failure) std::rethrow_exception(failure);
}

Task<void> AppState::_refreshConnectBody() {
    std::optional<ServerModel> next;
    std::optional<ChoiceSource> source;
    if (autoOptimal()) {
        // Choose as if nothing were chosen, then put the current server back.
        const std::optional<ServerModel> keep = server();
        catalogue_.setServer(std::nullopt);
        std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>> r;
        try {
            r = co_await _chonBestCoNguon();
        } catch (...) {
            catalogue_.setServer(keep);
            throw;
        }
        catalogue_.setServer(keep);
        next = r.first;
        source = r.second;
    } else if (server()) {
        // With a chosen location the refresh stays there, and falls back on the same server when
        // the location offers none.
        next = pickInLoc(server()->locKey());
        if (!next) next = server();
    }
    if (!next) next = server();
    if (!next) co_return;
    // In automatic mode a choice without a source leaves the earlier source in place.
    if (source)
        catalogue_.setChoiceSource(*source);
    else if (!autoOptimal())
        catalogue_.setChoiceSource(_nguonTay());
    const int g = ++machine_.gen_;
    machine_.attempt_ = Attempt{};
    stopTimer(*clock_, machine_.connectTimer_);
    machine_.tearingDown_ = false;
    machine_.attemptStartedAt_ = now();
    machine_.conn_ = VpnConn::connecting;
    machine_.error_.reset();
    if (autoOptimal()) catalogue_.setServer(std::nullopt);
    notify();
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    co_await delay(*clock_, 350);
    // Spawned, not awaited, so refreshing_ ends with the tear-down and does not last through the
    // whole connect.
    if (machine_.gen_ == g) spawn(connect(*next), "AppState::connect");
}

// Turns automatic choice on and moves to a server other than the present one. With no tunnel and
// no server it acts as the normal connect button; with a fresh best list it switches at once;
// otherwise it stops the tunnel, measures again and picks from the result.
Task<void> AppState::useOptimalAndConnect() {
    if (machine_.conn_ == VpnConn::connecting || machine_.conn_ == VpnConn::disconnecting) co_return;
    // Both are read before setAutoOptimal, so the path taken depends on the state at the tap.
    const std::optional<ServerModel> old = server();
    const bool wasOn = machine_.conn_ == VpnConn::on;
    catalogue_.setSuggestOptimal(false);
    machine_.error_.reset();
    setAutoOptimal();
    telemetry().event("use_optimal_tap", EventParams{{"on", wasOn ? 1 : 0}});
    if (!wasOn && !old) {
        const std::string src = "use_optimal";
        co_await toggleFromUi(src);
        co_return;
    }
    if (!wasOn) telemetry().logConnectTap("use_optimal");
    std::set<std::string> tried;
    if (old) tried.insert(old->id);
    std::optional<ServerModel> next = chonMayKe(_dsBestTuoi(), tried);
    if (next) {
        const ServerModel to = *next;
        std::optional<ChoiceSource> from = ChoiceSource{"-", "-", "b", 0};
        if (bestListSource()) from = *bestListSource();
        co_await connectTo(to, from);
        co_return;
    }
    machine_.attempt_ = Attempt{};
    const int g = ++machine_.gen_;
    stopTimer(*clock_, machine_.connectTimer_);
    _endHealthRecovery();
    machine_.tearingDown_ = false;
    machine_.attemptStartedAt_ = now();
    machine_.conn_ = VpnConn::connecting;
    machine_.connectedAt_.reset();
    machine_.setupText_ = std::string(tr("setup_optimal"));
    _startProgress();
    notify();
    // The old tunnel goes down before the choice, so that the probes do not travel through it.
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    co_await delay(*clock_, 350);
    if (machine_.gen_ != g || machine_.conn_ != VpnConn::connecting) co_return;
    auto r = co_await _chonBestCoNguon();
    // The next server comes from the refreshed list: wait for its last probes.
    if (catalogue_.bestListDone().isValid() && !catalogue_.bestListDone().isReady()) {
        SharedResult<void> listDone = catalogue_.bestListDone();
        co_await listDone;
    }
    // Checked again because the choice and the probes can take long enough for a cancel or a newer
    // connect.
    if (machine_.gen_ != g || machine_.conn_ != VpnConn::connecting) co_return;
    if (r.second) catalogue_.setChoiceSource(*r.second);
    std::vector<ServerModel> candidates = uuTienKhongChan(servers());
    // Servers of equal load keep the order of preference they came in: loads 30, 10, 30 become 10,
    // then the first 30, then the second.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ServerModel& a, const ServerModel& b) { return a.load < b.load; });
    // r.first is not used, as it may be the very server being left, which is listed in tried. All
    // loaded servers, lightest first, serve only when the fresh list offers none.
    next = chonMayKe(_dsBestTuoi(), tried);
    if (!next) next = chonMayKe(candidates, tried);
    if (!next) {
        abortConnecting(std::string(tr("no_server")));
        telemetry().logConnectFailed("no_server", _nguonThamSo());
        co_return;
    }
    co_await connect(*next);
}

// Restarts the tunnel to the same server so that changed settings take effect. The state stays on
// when the stop begins, so tearingDown_ is what keeps onStage from treating it as a drop.
Task<void> AppState::reapplyConfig(bool boQuaKiemChung) {
    if (machine_.conn_ != VpnConn::on || !server()) co_return;
    const int g = machine_.gen_;
    const ServerModel target = *server();
    machine_.tearingDown_ = true;
    machine_.attempt_ = Attempt{};
    co_await _goHamCuDeDoi(std::nullopt);
    co_await delay(*clock_, 600);
    if (machine_.gen_ != g) co_return;
    // The connect below takes the next generation; its game check is skipped.
    if (boQuaKiemChung) routing_.setSkipVerifyGen(g + 1);
    machine_.tearingDown_ = false;
    // The server may have changed or been cleared during the wait; the saved target covers the
    // second case.
    const ServerModel again = server() ? *server() : target;
    co_await connect(again);
}

}  // namespace qx
