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
void stopTimer(Clock& clock, TimerId& id) {
    if (id) clock.cancel(id);
    id = 0;
}
}  // namespace

// ---- Stages ----

Task<void> AppState::onStage(TunnelStage st) {
    ++stageSeq_;
    if (!lastStage || *lastStage != st) {
        const bool had = lastStage.has_value();
        lastStage = st;
        api()->nghiHuuKetNoi();
        api()->vpnDoiTrangThai(had, st == TunnelStage::disconnected);
    }
    if (st == TunnelStage::connecting) co_return;
    if (st == TunnelStage::connected) {
        co_await _xuLyConnected();
        co_return;
    }
    // The stop that precedes a new tunnel start is not a drop.
    if (conn == VpnConn::connecting && !attempt_.tunnelStarted) co_return;
    stopTimer(*clock_, connectTimer);
    if (recovering && conn == VpnConn::connecting && !tearingDown && server()) {
        _scheduleConnectRetry(*server());
        co_return;
    }
    if (conn == VpnConn::connecting && attempt_.watchdogFired && !tearingDown && server()) {
        _scheduleConnectRetry(*server());
        co_return;
    }
    if (killSwitch() && !tearingDown && conn == VpnConn::on && server()) {
        conn = VpnConn::connecting;
        notify();
        spawn(connect(*server(), {.giuHam = true}), "AppState::connect");
    } else if (conn == VpnConn::on && !tearingDown && server() && connectedAt &&
               (now() - *connectedAt) / 1000 < connect_ms::kEarlyDrop / 1000) {
        conn = VpnConn::connecting;
        notify();
        _scheduleConnectRetry(*server());
    } else if (conn == VpnConn::connecting && !tearingDown && server()) {
        _scheduleConnectRetry(*server());
    } else if (conn != VpnConn::off) {
        conn = VpnConn::off;
        setupText.clear();
        _xoaNhanHam();
        notify();
        _later(800, [this] { _quiet(loadGeo()); });
    }
    tearingDown = false;
}

Task<void> AppState::_xuLyConnected() {
    stopTimer(*clock_, connectTimer);
    _endHealthRecovery();
    if (conn != VpnConn::on) _healthResetFails();
    failKind = ConnectFailKind::none;
    if (conn == VpnConn::on) co_return;
    const bool wasConnecting = conn == VpnConn::connecting;
    // A stage heard while the stored record is read wins over this one.
    const std::uint64_t heard = stageSeq_;
    if (conn == VpnConn::off) {
        // A late success of an attempt that has just given up is not adopted.
        if (gaveUpGen == gen && gaveUpAt && now() - *gaveUpAt < connect_ms::kLateSuccess) co_return;
        const int g = gen;
        NhanHam record;
        try {
            record = co_await _docNhanHam();
        } catch (...) {
        }
        if (conn != VpnConn::off || gen != g || stageSeq_ != heard) co_return;
        _apNhanHam(record);
    } else if (conn == VpnConn::connecting && !server()) {
        NhanHam record;
        try {
            record = co_await _docNhanHam();
        } catch (...) {
        }
        if (stageSeq_ != heard) co_return;
        if (record.second) {
            catalogue_.setServer(record.second);
            connectedAt = record.first;
        }
    }

    setupText.clear();
    if (!firstConnDone) {
        firstConnDone = true;
        _quiet(store()->saveFirstConn());
    }
    catalogue_.clearIp();
    _finishProgress();
    conn = VpnConn::on;
    if (!connectedAt) connectedAt = now();
    notify();

    const std::string p = winProto();
    if (p != "quorguardx") prefetch().boVi("hs");
    if (!(keepTunnel && !connSv.empty())) connEsc = wasConnecting ? prefetch().esc() : 0;
    connSv = server() ? sv6(server()->id) : std::string();

    EventParams m = connectMetrics(now(), wasConnecting && measureRetried,
                                   wasConnecting ? measureStart : std::optional<std::int64_t>());
    m["sw"] = wasConnecting ? switchCount : 0;
    m["esc"] = connEsc;
    m["pre"] = wasConnecting ? prefetch().pre() : 0;
    m["sv"] = connSv;
    m["nk"] = 0;
    telemetry().logConnect(server() ? server()->countryCode : std::string(), withMembers(std::move(m), _nguonThamSo()));
    debugLine("QXNOI da_noi ip=" + (server() ? server()->ipAddress : std::string()) + " proto=" + p +
              " sw=" + std::to_string(switchCount));

    if (p == "quorguardx" && server()) {
        if (auto commit = prefetch().layCommit(server()->id))
            spawn(_commitPrefetch(commit->first, commit->second), "AppState::_commitPrefetch");
    }
    measureStart.reset();
    measureRetried = false;
    _quiet(_persistConn());
    if (server()) _ghiGanDay(*server());
    _later(1'500, [this] { _quiet(loadGeo()); });
    if (gameMode()) spawn(_kiemChungGame(lastTarget), "AppState::_kiemChungGame");
    if (wasConnecting && proto() == "auto" && server()) spawn(_verifyAutoEgress(), "AppState::_verifyAutoEgress");
}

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
    if (conn == VpnConn::on && connectedAt) {
        const std::int64_t seconds = std::max<std::int64_t>(0, now() - *connectedAt) / 1000;
        telemetry().logDisconnect(seconds, connEsc, _thamSoWin(), connSv);
    }
    tearingDown = true;
    ++gen;
    _quenPhienDo();
    _endHealthRecovery();
    stopTimer(*clock_, connectTimer);
    attempt_ = Attempt{};
    _resetProgress();
    conn = VpnConn::disconnecting;
    notify();
    _xoaNhanHam();
    const int g = gen;
    try {
        co_await tunnel->disconnect();
    } catch (...) {
    }
    // The tunnel's disconnected stage may already have set the state off and a
    // new connect taken over: its registration must not be revoked.
    if (gen == g) {
        revoking_ = SharedResult<void>(_revokeQuietly());
        SharedResult<void> revoke = revoking_;
        co_await revoke;
    }
    if (conn == VpnConn::disconnecting) {
        conn = VpnConn::off;
        notify();
        _later(800, [this] { _quiet(loadGeo()); });
    }
}

Task<void> AppState::_revokeQuietly() {
    try {
        co_await api()->revokeDevice();
    } catch (...) {
    }
}

Task<void> AppState::_beforeRegistering() {
    // A revoke still on its way would cancel the registration that follows it.
    if (revoking_.isValid() && !revoking_.isReady()) {
        SharedResult<void> revoke = revoking_;
        co_await revoke;
    }
    // The dead tunnel of a recovery is being stopped so the backend is reached directly.
    if (recoveryStop_.isValid() && !recoveryStop_.isReady()) {
        SharedResult<void> stop = recoveryStop_;
        co_await stop;
        co_await delay(*clock_, 0);  // its disconnected stage lands before a new tunnel starts
    }
}

void AppState::cancelConnecting() {
    if (conn != VpnConn::connecting) return;
    ++gen;
    _quenPhienDo();
    _endHealthRecovery();
    stopTimer(*clock_, connectTimer);
    attempt_ = Attempt{};
    _resetProgress();
    _quiet(tunnel->disconnect());
    conn = VpnConn::off;
    error.reset();
    setupText.clear();
    notify();
}

void AppState::abortConnecting(std::optional<std::string> message) {
    ++gen;
    _quenPhienDo();
    _endHealthRecovery();
    stopTimer(*clock_, connectTimer);
    _resetProgress();
    setupText.clear();
    conn = VpnConn::off;
    error = message;
    notify();
    logNonFatal("vpn_abort", message.value_or("aborted"));
}

Task<void> AppState::_goHamCuDeDoi(std::optional<std::int64_t> tranNgat) {
    try {
        if (tranNgat) {
            const bool inTime = co_await withTimeout(*clock_, tunnel->disconnect(), *tranNgat);
            (void)inTime;
        } else {
            co_await tunnel->disconnect();
        }
    } catch (...) {
    }
}

// ---- Reconnects ----

Task<void> AppState::connectTo(ServerModel target, std::optional<ChoiceSource> nguon) {
    catalogue_.setChoiceSource(nguon ? *nguon : _nguonTay());
    if (conn == VpnConn::on || conn == VpnConn::connecting) {
        stopTimer(*clock_, connectTimer);
        _endHealthRecovery();
        const int g = ++gen;
        attempt_ = Attempt{};
        tearingDown = false;
        attemptStartedAt = now();
        conn = VpnConn::connecting;
        error.reset();
        catalogue_.setServer(target);
        connectedAt.reset();
        notify();
        co_await _goHamCuDeDoi(std::nullopt);
        co_await delay(*clock_, 350);
        if (gen != g) co_return;
    }
    co_await connect(target);
}

Task<void> AppState::refreshConnect() {
    if (refreshing || servers().empty() || conn == VpnConn::connecting) co_return;
    refreshing = true;
    notify();
    std::exception_ptr failure;
    try {
        co_await _refreshConnectBody();
    } catch (...) {
        failure = std::current_exception();
    }
    refreshing = false;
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
        next = pickInLoc(server()->locKey());
        if (!next) next = server();
    }
    if (!next) next = server();
    if (!next) co_return;
    if (source)
        catalogue_.setChoiceSource(*source);
    else if (!autoOptimal())
        catalogue_.setChoiceSource(_nguonTay());
    const int g = ++gen;
    attempt_ = Attempt{};
    stopTimer(*clock_, connectTimer);
    tearingDown = false;
    attemptStartedAt = now();
    conn = VpnConn::connecting;
    error.reset();
    if (autoOptimal()) catalogue_.setServer(std::nullopt);
    notify();
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    co_await delay(*clock_, 350);
    if (gen == g) spawn(connect(*next), "AppState::connect");
}

Task<void> AppState::useOptimalAndConnect() {
    if (conn == VpnConn::connecting || conn == VpnConn::disconnecting) co_return;
    const std::optional<ServerModel> old = server();
    const bool wasOn = conn == VpnConn::on;
    catalogue_.setSuggestOptimal(false);
    error.reset();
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
    attempt_ = Attempt{};
    const int g = ++gen;
    stopTimer(*clock_, connectTimer);
    _endHealthRecovery();
    tearingDown = false;
    attemptStartedAt = now();
    conn = VpnConn::connecting;
    connectedAt.reset();
    setupText = std::string(tr("setup_optimal"));
    _startProgress();
    notify();
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    co_await delay(*clock_, 350);
    if (gen != g || conn != VpnConn::connecting) co_return;
    auto r = co_await _chonBestCoNguon();
    // The next server comes from the refreshed list: wait for its last probes.
    if (catalogue_.bestListDone().isValid() && !catalogue_.bestListDone().isReady()) {
        SharedResult<void> listDone = catalogue_.bestListDone();
        co_await listDone;
    }
    if (gen != g || conn != VpnConn::connecting) co_return;
    if (r.second) catalogue_.setChoiceSource(*r.second);
    std::vector<ServerModel> candidates = uuTienKhongChan(servers());
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ServerModel& a, const ServerModel& b) { return a.load < b.load; });
    next = chonMayKe(_dsBestTuoi(), tried);
    if (!next) next = chonMayKe(candidates, tried);
    if (!next) {
        abortConnecting(std::string(tr("no_server")));
        telemetry().logConnectFailed("no_server", _nguonThamSo());
        co_return;
    }
    co_await connect(*next);
}

Task<void> AppState::reapplyConfig(bool boQuaKiemChung) {
    if (conn != VpnConn::on || !server()) co_return;
    const int g = gen;
    const ServerModel target = *server();
    tearingDown = true;
    attempt_ = Attempt{};
    co_await _goHamCuDeDoi(std::nullopt);
    co_await delay(*clock_, 600);
    if (gen != g) co_return;
    // The connect below takes the next generation; its game check is skipped.
    if (boQuaKiemChung) routing_.setSkipVerifyGen(g + 1);
    tearingDown = false;
    const ServerModel again = server() ? *server() : target;
    co_await connect(again);
}

}  // namespace qx
