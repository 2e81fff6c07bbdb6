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
    if (machine_.progressTimer_ && clock_->isActive(machine_.progressTimer_)) return;
    machine_.progress_ = 0.02;
    const bool first = machine_.firstConnDone_;
    machine_.progressTimer_ = clock_->periodic(connect_ms::kProgressTick, [this, first] {
        machine_.progress_ = progressStep(machine_.progress_, first);
        notify();
    });
}

void AppState::_resetProgress() {
    stopTimer(*clock_, machine_.progressTimer_);
    machine_.progress_ = 0;
}

void AppState::_finishProgress() {
    stopTimer(*clock_, machine_.progressTimer_);
    machine_.progress_ = 1;
    notify();
}

// ---- Requests ----

void AppState::beginConnecting() {
    if (machine_.conn_ != VpnConn::off) return;
    routing_.setGamesDirectNotice(false);
    machine_.tearingDown_ = false;
    ++machine_.gen_;
    catalogue_.setChoiceSource(_nguonTay());
    machine_.attemptStartedAt_ = now();
    machine_.attempt_ = Attempt{};
    machine_.setupText_ = text(autoOptimal() ? "setup_optimal" : "setup_prepare");
    catalogue_.setSuggestOptimal(false);
    machine_.conn_ = VpnConn::connecting;
    machine_.error_.reset();
    _startProgress();
    notify();
}

bool AppState::connectStillWanted(int g) {
    if (g == machine_.gen_ && machine_.conn_ == VpnConn::connecting) return true;
    if (g == machine_.gen_) _resetProgress();
    return false;
}

bool AppState::canCancelConnect() const {
    return !machine_.attemptStartedAt_ || now() - *machine_.attemptStartedAt_ > connect_ms::kCancelGuard;
}

Task<void> AppState::toggleFromUi(std::string src, std::function<void(const ServerModel&)> truocKhiNoi) {
    switch (machine_.conn_) {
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
    const int g = machine_.gen_;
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
    if (machine_.conn_ != VpnConn::off) co_return;
    telemetry().logConnectTap(src);
    beginConnecting();
    const int g = machine_.gen_;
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
    if (autoConnect() && machine_.conn_ == VpnConn::off) co_await quickConnect(src);
}

Task<std::optional<ServerModel>> AppState::bestForConnect() {
    const int g = machine_.gen_;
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
        if (machine_.gen_ == g) catalogue_.setChoiceSource(r.second ? *r.second : ChoiceSource{"-", _cc2(homeCountry()), "f", 0});
        if (r.first || round == 1) co_return r.first;
        if (!servers().empty()) co_return std::nullopt;
        // Nothing to choose from at all: reload the list and choose once more.
        co_await loadServers();
    }
    co_return std::nullopt;
}

// ---- The pipeline ----

std::int64_t AppState::_hanNac() const { return connectDeadline(now(), machine_.firstConnDone_, machine_.session_.switchCount, machine_.session_.start); }

Task<void> AppState::connect(ServerModel target, ConnectRequest request) {
    const bool isRetry = request.isRetry, healthRecovery = request.healthRecovery;
    // All chosen games would go direct: no tunnel at all.
    if (!isRetry && gameMode() && chiDiThang(keepGamesInTunnel(), gameRoute(), target.id, autoOptimal(), _gameRouteTuoi())) {
        ++machine_.gen_;
        stopTimer(*clock_, machine_.connectTimer_);
        _resetProgress();
        machine_.setupText_.clear();
        machine_.conn_ = VpnConn::off;
        machine_.error_.reset();
        routing_.setGamesDirectNotice(true);
        notify();
        telemetry().event("game_direct", EventParams{{"games", static_cast<std::int64_t>(gameIds().size())}});
        co_return;
    }
    machine_.lastTarget_ = target;
    if (machine_.conn_ == VpnConn::on) co_return;
    // A retry keeps the peer and the deadline of its attempt; a new attempt starts afresh.
    machine_.attempt_ = isRetry ? Attempt::retryOf(machine_.attempt_) : Attempt{};
    if (!isRetry) {
        _endHealthRecovery();
        machine_.recovering_ = healthRecovery;
        machine_.keepRetrying_ = false;
        machine_.keepRetryCount_ = 0;
        _healthResetFails();
    }
    stopTimer(*clock_, machine_.connectTimer_);
    if (machine_.conn_ != VpnConn::connecting || !machine_.attemptStartedAt_) machine_.attemptStartedAt_ = now();
    machine_.conn_ = VpnConn::connecting;
    machine_.error_.reset();
    catalogue_.setServer(target);
    machine_.connectedAt_.reset();
    _startProgress();
    if (!isRetry) {
        telemetry().logServerSelect(target.countryCode);
        telemetry().logConnecting();
        const bool cont = machine_.measure_.switchPending && machine_.measure_.switchGen == machine_.gen_;  // continues a server switch
        machine_.tearingDown_ = false;
        ++machine_.gen_;
        machine_.measure_.start = cont ? machine_.measure_.start.value_or(now()) : now();
        machine_.measure_.retried = cont;
        machine_.measure_.switchPending = false;
        if (!cont) {
            machine_.session_ = ConnectSession{.start = now(),
                                               .switchCount = 0,
                                               .triedIds = {},
                                               .recovery = healthRecovery,
                                               .keepTunnel = healthRecovery || request.giuHam};
            catalogue_.setSuggestOptimal(false);
            prefetch().batDauPhien();
        }
        machine_.failDetail_.clear();
        machine_.failKind_ = ConnectFailKind::none;
        if (cont && machine_.session_.switchCount > 0)
            machine_.setupText_ = text("switching_server");
        else
            machine_.setupText_ = text(machine_.firstConnDone_ ? "setup_connecting" : "setup_first");
        machine_.attempt_.deadline = _hanNac();
    }
    const int c = machine_.gen_;
    notify();
    co_await _connectPipeline(std::move(target), isRetry, c);
}

Task<void> AppState::_connectPipeline(ServerModel target, bool isRetry, int c) {
    try {
        if (!isRetry || !machine_.attempt_.peer) {
            co_await _beforeRegistering();
            if (machine_.gen_ != c) co_return;
            WgKeyPair keys = co_await store()->deviceKeys();
            if (machine_.gen_ != c) co_return;
            const std::string p = winProto();
            std::optional<DeviceRegistration> reply;
            if (p == "quorguardx") {
                std::optional<PendingRegistration> pending = prefetch().nhan(target.id);
                if (pending) {
                    PendingRegistration wait = *pending;
                    nlohmann::json raw = co_await wait;
                    if (machine_.gen_ != c) {
                        prefetch().boVi("ep");
                        co_return;
                    }
                    reply = registrationFromJson(raw);
                    prefetch().daDung(now());
                }
            }
            if (!reply) {
                debugLine("QXNOI dang_ky ip=" + target.ipAddress + " proto=" + p + " sw=" + std::to_string(machine_.session_.switchCount));
                DeviceRegistration r = co_await api()->registerDevice(p, keys.publicKey, target.id, std::nullopt);
                reply = std::move(r);
            }
            if (machine_.gen_ != c) co_return;
            if (machine_.firstConnDone_ && machine_.session_.switchCount == 0) {
                machine_.setupText_ = text("setup_connecting");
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
            machine_.attempt_.peer = std::move(np);
        }
        const std::string cc = target.countryCode;
        _quiet(machine_.tunnel_->setNotificationInfo(countryFlag(cc),
                                           placeLabel(cc, localizedCountry(cc, target.country), target.state,
                                                      target.country)));
        GameRoutes routes = co_await _gameDuongHam(target.id);
        if (machine_.gen_ != c) co_return;
        if (!machine_.attempt_.peer) throw std::runtime_error("no tunnel parameters");
        const WgPeer use = *machine_.attempt_.peer;
        const std::vector<std::string> apps = perAppHienTai();
        // The reply is checked before any tunnel or engine document is built from it.
        const bool split = !routes.first.empty() || !routes.second.empty() || !apps.empty();
        if (auto why = checkPeerFor(use, split)) throw PeerRefused(*why);
        machine_.attempt_.tunnelStarted = true;
        machine_.attempt_.tunnelCallAt = now();
        co_await machine_.tunnel_->connect(use, routes.first, routes.second, apps);
        if (machine_.gen_ != c) co_return;
        machine_.attempt_.tunnelReturnedAt = now();
        machine_.failKind_ = ConnectFailKind::none;
        _henWatchdog(c, connect_ms::kWatchdog);
        notify();
    } catch (...) {
        _onConnectError(std::current_exception(), c);
    }
}

DeadlineAction AppState::_deadlineAction() const {
    if (!server()) return DeadlineAction::giveUp;
    if (machine_.recovering_ && machine_.failKind_ != ConnectFailKind::api) return DeadlineAction::keepRetrying;
    return DeadlineAction::giveUp;
}

void AppState::_onConnectError(std::exception_ptr e, int c) {
    if (machine_.gen_ != c || machine_.conn_ != VpnConn::connecting) return;
    stopTimer(*clock_, machine_.connectTimer_);
    const std::string message = errorText(e);
    machine_.failDetail_ = failDetailText(errorTypeName(e), message);
    machine_.failKind_ = classifyConnectError(e);
    if (classifyRegisterBlock(e) == RegisterBlock::serverGone) {
        _onRegisterBlocked();
        return;
    }
    // A recovery registers through the tunnel that no longer carries traffic; while
    // it is up the backend cannot be reached, so it goes before the next try.
    if (machine_.recovering_ && !machine_.attempt_.tunnelStarted && machine_.lastStage_ != TunnelStage::disconnected &&
        !(machine_.recoveryStop_.isValid() && !machine_.recoveryStop_.isReady()))
        machine_.recoveryStop_ = SharedResult<void>(_goHamCuDeDoi(connect_ms::kTearDown));
    const DeadlineAction action = _deadlineAction();
    // The same reply would be refused again: a refused peer gives up at once.
    bool refused = false;
    try {
        std::rethrow_exception(e);
    } catch (const PeerRefused&) {
        refused = true;
    } catch (...) {
    }
    if (!refused && machine_.conn_ == VpnConn::connecting && server() && machine_.attempt_.deadline && now() < *machine_.attempt_.deadline) {
        _scheduleConnectRetry(*server());
    } else if (!refused && action == DeadlineAction::keepRetrying) {
        if (!machine_.attempt_.retryPending) _healthKeepRetrying(*server());
    } else {
        const bool wasRecovering = machine_.recovering_;
        const bool wasKeepRetrying = machine_.keepRetrying_;
        _endHealthRecovery();
        machine_.conn_ = VpnConn::off;
        machine_.setupText_.clear();
        _resetProgress();
        _quenPhienDo();
        bool isApi = false;
        try {
            std::rethrow_exception(e);
        } catch (const ApiException&) {
            isApi = true;
        } catch (...) {
        }
        machine_.error_ = isApi ? message : text("err_conn_generic");
        if (!(wasRecovering && wasKeepRetrying)) telemetry().logConnectFailed(failReason(message), _nguonThamSo());
        logNonFatal("vpn_connect_failed", message);
    }
    notify();
}

void AppState::_onRegisterBlocked() {
    const std::optional<ServerModel> refused = server();
    ++machine_.gen_;
    machine_.attempt_ = Attempt{};
    _endHealthRecovery();
    stopTimer(*clock_, machine_.connectTimer_);
    _resetProgress();
    machine_.setupText_.clear();
    machine_.conn_ = VpnConn::off;
    _quiet(machine_.tunnel_->disconnect());
    catalogue_.dropRefused(refused);
    machine_.error_ = text("no_server");
    telemetry().logConnectFailed("no_server", _nguonThamSo());
    _quiet(loadServers());
    notify();
    _later(800, [this] { _quiet(loadGeo()); });
}

void AppState::_scheduleConnectRetry(ServerModel target) {
    if (machine_.attempt_.retryPending || machine_.conn_ != VpnConn::connecting) return;
    machine_.attempt_.retryPending = true;
    stopTimer(*clock_, machine_.connectTimer_);
    const int g = machine_.gen_;
    _later(connect_ms::kRetry, [this, target, g] { _onRetryDue(target, g); });
}

void AppState::_onRetryDue(ServerModel target, int g) {
    if (machine_.gen_ != g) return;
    machine_.attempt_.retryPending = false;
    if (machine_.conn_ != VpnConn::connecting) return;
    std::int64_t since = 0;
    if (machine_.attempt_.tunnelReturnedAt && machine_.attempt_.tunnelCallAt && *machine_.attempt_.tunnelReturnedAt >= *machine_.attempt_.tunnelCallAt) since = now() - *machine_.attempt_.tunnelReturnedAt;
    const bool stalled = machine_.attempt_.tunnelStarted && !machine_.connectedAt_ && since >= connect_ms::kStall;
    if (stalled && _thuDoiMay(target, "timeout")) return;
    if (machine_.attempt_.deadline && now() < *machine_.attempt_.deadline) {
        machine_.measure_.retried = true;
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
    machine_.gaveUpGen_ = machine_.gen_;
    machine_.gaveUpAt_ = now();
    const bool wasRecovering = machine_.recovering_;
    const bool wasKeepRetrying = machine_.keepRetrying_;
    _endHealthRecovery();
    stopTimer(*clock_, machine_.connectTimer_);
    _quiet(machine_.tunnel_->disconnect());
    if (!(wasRecovering && wasKeepRetrying)) {
        EventParams p{{"sv", sv6(target.id)}, {"sw", machine_.session_.switchCount}, {"esc", prefetch().esc()}};
        telemetry().logConnectFailed(reason, withMembers(std::move(p), _nguonThamSo()));
    }
    machine_.conn_ = VpnConn::off;
    machine_.setupText_.clear();
    _resetProgress();
    _quenPhienDo();
    machine_.error_ = std::move(message);
    notify();
    _later(800, [this] { _quiet(loadGeo()); });
}

void AppState::_henWatchdog(int g, std::int64_t ms) {
    stopTimer(*clock_, machine_.connectTimer_);
    machine_.connectTimer_ = clock_->singleShot(ms, [this, g] {
        machine_.connectTimer_ = 0;
        if (machine_.conn_ != VpnConn::connecting || machine_.gen_ != g) return;
        machine_.attempt_.watchdogFired = true;
        _quiet(machine_.tunnel_->disconnect());
    });
}

void AppState::_quenPhienDo() {
    machine_.measure_.start.reset();
    machine_.measure_.retried = false;
    machine_.measure_.switchPending = false;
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
