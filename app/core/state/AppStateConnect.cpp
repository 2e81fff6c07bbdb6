// Connect requests: the power button, the quick connect, the best server for a
// request, the connect pipeline with its deadline, retries, give-up, register
// refusal and watchdog.
#include "app/core/api/ApiException.h"
#include "app/core/i18n/Places.h"
#include "app/core/i18n/Translate.h"
#include "app/core/log/DebugLog.h"
#include "app/core/state/AppState.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/tunnel/WgPeerCheck.h"
#include "app/core/config/AppVersion.h"

namespace qx {

namespace {

void stopTimer(Clock& clock, TimerId& id) {
    if (id) clock.cancel(id);
    id = 0;
}

std::string text(std::string_view key) { return std::string(tr(key)); }

DeviceRegistration registrationFromJson(const nlohmann::json& j) {
    auto str = [&](const char* k) {
        if (!j.is_object()) return std::string();
        auto it = j.find(k);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return DeviceRegistration{str("address"), str("serverPublicKey"), str("endpoint"),
                              str("dns"),     str("obfs"),            str("reality")};
}

}  // namespace

std::string AppState::winProto() const {
    if (chiaDuongHam() || proto() == "wireguard") return "wireguard";
    return "quorguardx";
}

EventParams AppState::_thamSoWin() const {
    EventParams p = EventParams::object();
    p["proto"] = winProto();
    return p;
}

EventParams AppState::_nguonThamSo() const { return withMembers(nguonDsThamSo(), _thamSoWin()); }

// ---- Progress ----

void AppState::_startProgress() {
    if (progressTimer && clock_->isActive(progressTimer)) return;
    progress = 0.02;
    const bool first = firstConnDone;
    progressTimer = clock_->periodic(connect_ms::kProgressTick, [this, first] {
        progress = progressStep(progress, first);
        notify();
    });
}

void AppState::_resetProgress() {
    stopTimer(*clock_, progressTimer);
    progress = 0;
}

void AppState::_finishProgress() {
    stopTimer(*clock_, progressTimer);
    progress = 1;
    notify();
}

// ---- Requests ----

void AppState::beginConnecting() {
    if (conn != VpnConn::off) return;
    routing_.setGamesDirectNotice(false);
    tearingDown = false;
    ++gen;
    catalogue_.setChoiceSource(_nguonTay());
    attemptStartedAt = now();
    attempt_ = Attempt{};
    setupText = text(autoOptimal() ? "setup_optimal" : "setup_prepare");
    catalogue_.setSuggestOptimal(false);
    conn = VpnConn::connecting;
    error.reset();
    _startProgress();
    notify();
}

bool AppState::connectStillWanted(int g) {
    if (g == gen && conn == VpnConn::connecting) return true;
    if (g == gen) _resetProgress();
    return false;
}

bool AppState::canCancelConnect() const {
    return !attemptStartedAt || now() - *attemptStartedAt > connect_ms::kCancelGuard;
}

Task<void> AppState::toggleFromUi(std::string src, std::function<void(const ServerModel&)> truocKhiNoi) {
    switch (conn) {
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
    const int g = gen;
    std::optional<ServerModel> chosen = co_await bestForConnect();
    if (!connectStillWanted(g)) co_return;
    if (!chosen) {
        abortConnecting(text("no_server"));
        telemetry().logConnectFailed("no_server", _nguonThamSo());
        co_return;
    }
    if (truocKhiNoi) truocKhiNoi(*chosen);
    co_await connect(*chosen);
}

Task<void> AppState::quickConnect(std::string src) {
    if (conn != VpnConn::off) co_return;
    telemetry().logConnectTap(src);
    beginConnecting();
    const int g = gen;
    std::optional<ServerModel> chosen;
    std::optional<ChoiceSource> source;
    if (gameMode() && !gameIds().empty() && autoOptimal()) chosen = co_await bestForGame();
    if (!chosen) {
        auto r = co_await _chonBestCoNguon();
        chosen = r.first;
        source = r.second;
    }
    if (!connectStillWanted(g)) co_return;
    if (source) catalogue_.setChoiceSource(*source);
    if (!chosen) {
        abortConnecting();
        telemetry().logConnectFailed("no_server", _nguonThamSo());
        co_return;
    }
    spawn(connect(*chosen), "AppState::connect");
}

Task<void> AppState::maybeAutoConnectOnBoot() {
    const std::string src = "auto_boot";
    if (autoConnect() && conn == VpnConn::off) co_await quickConnect(src);
}

Task<std::optional<ServerModel>> AppState::bestForConnect() {
    const int g = gen;
    const bool games = gameMode() && !gameIds().empty();
    if (!autoOptimal() && server()) {
        catalogue_.setChoiceSource(_nguonTay());
        if (games) {
            std::optional<ServerModel> refreshed = co_await bestForGame();  // only refreshes the route decision
            (void)refreshed;
        }
        std::optional<ServerModel> manual = server();
        co_return manual;
    }
    if (games) {
        std::optional<ServerModel> forGame = co_await bestForGame();
        if (forGame) co_return forGame;
    }
    if (prewarmServer() && prewarmAt() && (now() - *prewarmAt()) / 1000 <= kPrewarmFreshMs / 1000) {
        ChoiceSource src{"-", "-", "w", 0};
        if (prewarmSource()) {
            src.cc = prewarmSource()->cc;
            src.oc = prewarmSource()->oc;
            src.tn = prewarmSource()->tn;
        }
        catalogue_.setChoiceSource(src);
        std::optional<ServerModel> warm = prewarmServer();
        _quiet(prewarmBest());
        co_return warm;
    }
    for (int round = 0; round < 2; ++round) {
        auto r = co_await _chonBestCoNguon();
        if (gen == g) catalogue_.setChoiceSource(r.second ? *r.second : ChoiceSource{"-", _cc2(homeCountry()), "f", 0});
        if (r.first || round == 1) co_return r.first;
        if (!servers().empty()) co_return std::nullopt;
        // Nothing to choose from at all: reload the list and choose once more.
        co_await loadServers();
    }
    co_return std::nullopt;
}

// ---- The pipeline ----

std::int64_t AppState::_hanNac() const { return connectDeadline(now(), firstConnDone, switchCount, sessionStart); }

Task<void> AppState::connect(ServerModel target, ConnectRequest request) {
    const bool isRetry = request.isRetry, healthRecovery = request.healthRecovery;
    // All chosen games would go direct: no tunnel at all.
    if (!isRetry && gameMode() && chiDiThang(keepGamesInTunnel(), gameRoute(), target.id, autoOptimal(), _gameRouteTuoi())) {
        ++gen;
        stopTimer(*clock_, connectTimer);
        _resetProgress();
        setupText.clear();
        conn = VpnConn::off;
        error.reset();
        routing_.setGamesDirectNotice(true);
        notify();
        telemetry().event("game_direct", EventParams{{"games", static_cast<std::int64_t>(gameIds().size())}});
        co_return;
    }
    lastTarget = target;
    if (conn == VpnConn::on) co_return;
    // A retry keeps the peer and the deadline of its attempt; a new attempt starts afresh.
    attempt_ = isRetry ? Attempt::retryOf(attempt_) : Attempt{};
    if (!isRetry) {
        _endHealthRecovery();
        recovering = healthRecovery;
        keepRetrying = false;
        keepRetryCount = 0;
        _healthResetFails();
    }
    stopTimer(*clock_, connectTimer);
    if (conn != VpnConn::connecting || !attemptStartedAt) attemptStartedAt = now();
    conn = VpnConn::connecting;
    error.reset();
    catalogue_.setServer(target);
    connectedAt.reset();
    _startProgress();
    if (!isRetry) {
        telemetry().logServerSelect(target.countryCode);
        telemetry().logConnecting();
        const bool cont = switchPending && switchGen == gen;  // continues a server switch
        tearingDown = false;
        ++gen;
        measureStart = cont ? measureStart.value_or(now()) : now();
        measureRetried = cont;
        switchPending = false;
        if (!cont) {
            sessionStart = now();
            switchCount = 0;
            triedIds.clear();
            catalogue_.setSuggestOptimal(false);
            sessionRecovery = healthRecovery;
            keepTunnel = healthRecovery || request.giuHam;
            prefetch().batDauPhien();
        }
        failDetail.clear();
        failKind = ConnectFailKind::none;
        if (cont && switchCount > 0)
            setupText = text("switching_server");
        else
            setupText = text(firstConnDone ? "setup_connecting" : "setup_first");
        attempt_.deadline = _hanNac();
    }
    const int c = gen;
    notify();
    co_await _connectPipeline(std::move(target), isRetry, c);
}

Task<void> AppState::_connectPipeline(ServerModel target, bool isRetry, int c) {
    try {
        if (!isRetry || !attempt_.peer) {
            co_await _beforeRegistering();
            if (gen != c) co_return;
            WgKeyPair keys = co_await store()->deviceKeys();
            if (gen != c) co_return;
            const std::string p = winProto();
            std::optional<DeviceRegistration> reply;
            if (p == "quorguardx") {
                std::optional<PendingRegistration> pending = prefetch().nhan(target.id);
                if (pending) {
                    PendingRegistration wait = *pending;
                    nlohmann::json raw = co_await wait;
                    if (gen != c) {
                        prefetch().boVi("ep");
                        co_return;
                    }
                    reply = registrationFromJson(raw);
                    prefetch().daDung(now());
                }
            }
            if (!reply) {
                debugLine("QXNOI dang_ky ip=" + target.ipAddress + " proto=" + p + " sw=" + std::to_string(switchCount));
                DeviceRegistration r = co_await api()->registerDevice(p, keys.publicKey, target.id, std::nullopt);
                reply = std::move(r);
            }
            if (gen != c) co_return;
            if (firstConnDone && switchCount == 0) {
                setupText = text("setup_connecting");
                notify();
            }
            WgPeer np;
            np.privateKey = keys.privateKey;
            np.address = reply->address;
            np.dns = tunnelDns(target.adblockReady, reply->address, reply->obfs, reply->dns);
            np.publicKey = reply->serverPublicKey;
            np.endpoint = reply->endpoint;
            np.obfs = reply->obfs;
            np.reality = reply->reality;
            attempt_.peer = std::move(np);
        }
        const std::string cc = target.countryCode;
        _quiet(tunnel->setNotificationInfo(countryFlag(cc),
                                           placeLabel(cc, localizedCountry(cc, target.country), target.state,
                                                      target.country)));
        GameRoutes routes = co_await _gameDuongHam(target.id);
        if (gen != c) co_return;
        if (!attempt_.peer) throw std::runtime_error("no tunnel parameters");
        const WgPeer use = *attempt_.peer;
        const std::vector<std::string> apps = perAppHienTai();
        // The reply is checked before any tunnel or engine document is built from it.
        const bool split = !routes.first.empty() || !routes.second.empty() || !apps.empty();
        if (auto why = checkPeerFor(use, split)) throw PeerRefused(*why);
        attempt_.tunnelStarted = true;
        attempt_.tunnelCallAt = now();
        co_await tunnel->connect(use, routes.first, routes.second, apps);
        if (gen != c) co_return;
        attempt_.tunnelReturnedAt = now();
        failKind = ConnectFailKind::none;
        _henWatchdog(c, connect_ms::kWatchdog);
        notify();
    } catch (...) {
        _onConnectError(std::current_exception(), c);
    }
}

DeadlineAction AppState::_deadlineAction() const {
    if (!server()) return DeadlineAction::giveUp;
    if (recovering && failKind != ConnectFailKind::api) return DeadlineAction::keepRetrying;
    return DeadlineAction::giveUp;
}

void AppState::_onConnectError(std::exception_ptr e, int c) {
    if (gen != c || conn != VpnConn::connecting) return;
    stopTimer(*clock_, connectTimer);
    const std::string message = errorText(e);
    failDetail = failDetailText(errorTypeName(e), message);
    failKind = classifyConnectError(e);
    if (classifyRegisterBlock(e) == RegisterBlock::serverGone) {
        _onRegisterBlocked();
        return;
    }
    // A recovery registers through the tunnel that no longer carries traffic; while
    // it is up the backend cannot be reached, so it goes before the next try.
    if (recovering && !attempt_.tunnelStarted && lastStage != TunnelStage::disconnected &&
        !(recoveryStop_.isValid() && !recoveryStop_.isReady()))
        recoveryStop_ = SharedResult<void>(_goHamCuDeDoi(connect_ms::kTearDown));
    const DeadlineAction action = _deadlineAction();
    // The same reply would be refused again: a refused peer gives up at once.
    bool refused = false;
    try {
        std::rethrow_exception(e);
    } catch (const PeerRefused&) {
        refused = true;
    } catch (...) {
    }
    if (!refused && conn == VpnConn::connecting && server() && attempt_.deadline && now() < *attempt_.deadline) {
        _scheduleConnectRetry(*server());
    } else if (!refused && action == DeadlineAction::keepRetrying) {
        if (!attempt_.retryPending) _healthKeepRetrying(*server());
    } else {
        const bool wasRecovering = recovering;
        const bool wasKeepRetrying = keepRetrying;
        _endHealthRecovery();
        conn = VpnConn::off;
        setupText.clear();
        _resetProgress();
        _quenPhienDo();
        bool isApi = false;
        try {
            std::rethrow_exception(e);
        } catch (const ApiException&) {
            isApi = true;
        } catch (...) {
        }
        error = isApi ? message : text("err_conn_generic");
        if (!(wasRecovering && wasKeepRetrying)) telemetry().logConnectFailed(failReason(message), _nguonThamSo());
        logNonFatal("vpn_connect_failed", message);
    }
    notify();
}

void AppState::_onRegisterBlocked() {
    const std::optional<ServerModel> refused = server();
    ++gen;
    attempt_ = Attempt{};
    _endHealthRecovery();
    stopTimer(*clock_, connectTimer);
    _resetProgress();
    setupText.clear();
    conn = VpnConn::off;
    _quiet(tunnel->disconnect());
    catalogue_.dropRefused(refused);
    error = text("no_server");
    telemetry().logConnectFailed("no_server", _nguonThamSo());
    _quiet(loadServers());
    notify();
    _later(800, [this] { _quiet(loadGeo()); });
}

void AppState::_scheduleConnectRetry(ServerModel target) {
    if (attempt_.retryPending || conn != VpnConn::connecting) return;
    attempt_.retryPending = true;
    stopTimer(*clock_, connectTimer);
    const int g = gen;
    _later(connect_ms::kRetry, [this, target, g] { _onRetryDue(target, g); });
}

void AppState::_onRetryDue(ServerModel target, int g) {
    if (gen != g) return;
    attempt_.retryPending = false;
    if (conn != VpnConn::connecting) return;
    std::int64_t since = 0;
    if (attempt_.tunnelReturnedAt && attempt_.tunnelCallAt && *attempt_.tunnelReturnedAt >= *attempt_.tunnelCallAt) since = now() - *attempt_.tunnelReturnedAt;
    const bool stalled = attempt_.tunnelStarted && !connectedAt && since >= connect_ms::kStall;
    if (stalled && _thuDoiMay(target, "timeout")) return;
    if (attempt_.deadline && now() < *attempt_.deadline) {
        measureRetried = true;
        spawn(connect(target, {.isRetry = true}), "AppState::connect");
        return;
    }
    if (_deadlineAction() == DeadlineAction::keepRetrying) {
        _healthKeepRetrying(target);
        return;
    }
    if (_thuDoiMay(target, "timeout")) return;
    if (!autoOptimal()) catalogue_.setSuggestOptimal(true);
    _boCuoc(target, text("err_server_no_resp"), "timeout");
}

void AppState::_boCuoc(ServerModel target, std::string message, std::string reason) {
    gaveUpGen = gen;
    gaveUpAt = now();
    const bool wasRecovering = recovering;
    const bool wasKeepRetrying = keepRetrying;
    _endHealthRecovery();
    stopTimer(*clock_, connectTimer);
    _quiet(tunnel->disconnect());
    if (!(wasRecovering && wasKeepRetrying)) {
        EventParams p{{"sv", sv6(target.id)}, {"sw", switchCount}, {"esc", prefetch().esc()}};
        telemetry().logConnectFailed(reason, withMembers(std::move(p), _nguonThamSo()));
    }
    conn = VpnConn::off;
    setupText.clear();
    _resetProgress();
    _quenPhienDo();
    error = std::move(message);
    notify();
    _later(800, [this] { _quiet(loadGeo()); });
}

void AppState::_henWatchdog(int g, std::int64_t ms) {
    stopTimer(*clock_, connectTimer);
    connectTimer = clock_->singleShot(ms, [this, g] {
        connectTimer = 0;
        if (conn != VpnConn::connecting || gen != g) return;
        attempt_.watchdogFired = true;
        _quiet(tunnel->disconnect());
    });
}

void AppState::_quenPhienDo() {
    measureStart.reset();
    measureRetried = false;
    switchPending = false;
}

void AppState::logNonFatal(const std::string& reason, const std::string& errorMessage, const std::string& stack) {
    try {
        std::string m = errorMessage;
        if (server()) m += "\nserver=" + server()->country + "/" + server()->countryCode;
        m += "\nos=windows v=" + std::string(kAppVersion);
        if (!stack.empty()) m += "\n" + stack;
        telemetry().recordNonFatal(reason, m);
    } catch (...) {
    }
}

}  // namespace qx
