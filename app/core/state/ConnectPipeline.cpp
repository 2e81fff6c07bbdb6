// The connect pipeline: one call of connect is one try (registration, routes,
// the tunnel call), with its deadline, the retry, the give-up, the register
// refusal and the watchdog.
#include "app/core/api/ApiException.h"
#include "app/core/i18n/Places.h"
#include "app/core/i18n/Translate.h"
#include "base/log/DebugLog.h"
#include "app/core/routing/PrefetchQgx.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/state/ConnectionMachine.h"
#include "app/core/state/CountryFlag.h"
#include "app/core/state/Quietly.h"
#include "app/core/state/RoutingSettings.h"
#include "app/core/state/ServerCatalogue.h"
#include "app/core/store/SecureTokenStore.h"
#include "app/core/tunnel/WgPeerCheck.h"

namespace qx {

namespace {

DeviceRegistration registrationFromJson(const nlohmann::json& j) {
    auto str = [&](const char* k) {
        if (!j.is_object()) return std::string();
        auto it = j.find(k);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return DeviceRegistration{str("address"), str("serverPublicKey"), str("endpoint"),
                              str("dns"),     str("obfs"),            str("reality")};
}

template <typename E>
bool isA(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace

std::int64_t ConnectionMachine::_hanNac() const {
    return connectDeadline(now(), firstConnDone_, session_.switchCount, session_.start);
}

Task<void> ConnectionMachine::connect(ServerModel target, ConnectRequest request) {
    const bool isRetry = request.isRetry, healthRecovery = request.healthRecovery;
    RoutingSettings& r = routing();
    // All chosen games would go direct: no tunnel at all.
    if (!isRetry && r.gameMode() &&
        RoutingSettings::chiDiThang(r.keepGamesInTunnel(), r.gameRoute(), target.id, autoOptimal(), r.gameRouteFresh())) {
        endAttempt(AttemptEnd::gamesDirect);
        r.setGamesDirectNotice(true);
        notify();
        telemetry().event("game_direct", EventParams{{"games", static_cast<std::int64_t>(r.gameIds().size())}});
        co_return;
    }
    lastTarget_ = target;
    if (conn_ == VpnConn::on) co_return;
    // A retry keeps the peer and the deadline of its attempt; a new attempt starts afresh.
    attempt_ = isRetry ? Attempt::retryOf(attempt_) : Attempt{};
    if (!isRetry) {
        _endHealthRecovery();
        recovering_ = healthRecovery;
        keepRetrying_ = false;
        keepRetryCount_ = 0;
        _healthResetFails();
    }
    stopTimer(connectTimer_);
    if (conn_ != VpnConn::connecting || !attemptStartedAt_) attemptStartedAt_ = now();
    conn_ = VpnConn::connecting;
    error_.reset();
    catalogue().setServer(target);
    connectedAt_.reset();
    _startProgress();
    if (!isRetry) {
        telemetry().logServerSelect(target.countryCode);
        telemetry().logConnecting();
        const bool cont = measure_.switchPending && measure_.switchGen == gen_;  // continues a server switch
        tearingDown_ = false;
        ++gen_;
        measure_.start = cont ? measure_.start.value_or(now()) : now();
        measure_.retried = cont;
        measure_.switchPending = false;
        if (!cont) {
            session_ = ConnectSession{.start = now(),
                                      .switchCount = 0,
                                      .triedIds = {},
                                      .recovery = healthRecovery,
                                      .keepTunnel = healthRecovery || request.giuHam};
            catalogue().setSuggestOptimal(false);
            prefetch().batDauPhien();
        }
        failDetail_.clear();
        failKind_ = ConnectFailKind::none;
        if (cont && session_.switchCount > 0)
            setupText_ = trString("switching_server");
        else
            setupText_ = trString(firstConnDone_ ? "setup_connecting" : "setup_first");
        attempt_.deadline = _hanNac();
    }
    const int c = gen_;
    notify();
    co_await _connectPipeline(std::move(target), isRetry, c);
}

Task<void> ConnectionMachine::_connectPipeline(ServerModel target, bool isRetry, int c) {
    try {
        if (!isRetry || !attempt_.peer) {
            co_await _beforeRegistering();
            if (gen_ != c) co_return;
            WgKeyPair keys = co_await store().deviceKeys();
            if (gen_ != c) co_return;
            const std::string p = winProto();
            std::optional<DeviceRegistration> reply;
            if (p == "quorguardx") {
                std::optional<PendingRegistration> pending = prefetch().nhan(target.id);
                if (pending) {
                    PendingRegistration wait = *pending;
                    nlohmann::json raw = co_await wait;
                    if (gen_ != c) {
                        prefetch().boVi("ep");
                        co_return;
                    }
                    reply = registrationFromJson(raw);
                    prefetch().daDung(now());
                }
            }
            if (!reply) {
                debugLine("QXNOI dang_ky ip=" + target.ipAddress + " proto=" + p +
                          " sw=" + std::to_string(session_.switchCount));
                DeviceRegistration r = co_await api().registerDevice(p, keys.publicKey, target.id, std::nullopt);
                reply = std::move(r);
            }
            if (gen_ != c) co_return;
            if (firstConnDone_ && session_.switchCount == 0) {
                setupText_ = trString("setup_connecting");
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
        startQuietly(tunnel_->setNotificationInfo(
            countryFlag(cc), placeLabel(cc, localizedCountry(cc, target.country), target.state, target.country)));
        GameRoutes routes = co_await routing().gameTunnelRoutes(target.id, autoOptimal());
        if (gen_ != c) co_return;
        if (!attempt_.peer) throw std::runtime_error("no tunnel parameters");
        const WgPeer use = *attempt_.peer;
        const std::vector<std::string> apps = routing().currentPerApp();
        // The reply is checked before any tunnel or engine document is built from it.
        const bool split = !routes.first.empty() || !routes.second.empty() || !apps.empty();
        if (auto why = checkPeerFor(use, split)) throw PeerRefused(*why);
        attempt_.tunnelStarted = true;
        attempt_.tunnelCallAt = now();
        co_await tunnel_->connect(use, routes.first, routes.second, apps);
        if (gen_ != c) co_return;
        attempt_.tunnelReturnedAt = now();
        failKind_ = ConnectFailKind::none;
        _henWatchdog(c, connect_ms::kWatchdog);
        notify();
    } catch (...) {
        _onConnectError(std::current_exception(), c);
    }
}

DeadlineAction ConnectionMachine::_deadlineAction() const {
    if (!server()) return DeadlineAction::giveUp;
    if (recovering_ && failKind_ != ConnectFailKind::api) return DeadlineAction::keepRetrying;
    return DeadlineAction::giveUp;
}

void ConnectionMachine::_onConnectError(std::exception_ptr e, int c) {
    if (gen_ != c || conn_ != VpnConn::connecting) return;
    stopTimer(connectTimer_);
    const std::string message = errorText(e);
    failDetail_ = failDetailText(errorTypeName(e), message);
    failKind_ = classifyConnectError(e);
    if (classifyRegisterBlock(e) == RegisterBlock::serverGone) {
        _onRegisterBlocked();
        return;
    }
    // A recovery registers through the tunnel that no longer carries traffic; while
    // it is up the backend cannot be reached, so it goes before the next try.
    if (recovering_ && !attempt_.tunnelStarted && lastStage_ != TunnelStage::disconnected &&
        !(recoveryStop_.isValid() && !recoveryStop_.isReady()))
        recoveryStop_ = SharedResult<void>(_goHamCuDeDoi(connect_ms::kTearDown));
    const DeadlineAction action = _deadlineAction();
    // The same reply would be refused again: a refused peer gives up at once.
    const bool refused = isA<PeerRefused>(e);
    if (!refused && conn_ == VpnConn::connecting && server() && attempt_.deadline && now() < *attempt_.deadline) {
        _scheduleConnectRetry(*server());
    } else if (!refused && action == DeadlineAction::keepRetrying) {
        if (!attempt_.retryPending) _healthKeepRetrying(*server());
    } else {
        const bool wasRecovering = recovering_;
        const bool wasKeepRetrying = keepRetrying_;
        endAttempt(AttemptEnd::gaveUp, isA<ApiException>(e) ? message : trString("err_conn_generic"));
        if (!(wasRecovering && wasKeepRetrying)) telemetry().logConnectFailed(failReason(message), _nguonThamSo());
        logNonFatal("vpn_connect_failed", message);
    }
    notify();
}

void ConnectionMachine::_onRegisterBlocked() {
    const std::optional<ServerModel> refused = server();
    endAttempt(AttemptEnd::refused, trString("no_server"));
    startQuietly(tunnel_->disconnect());
    catalogue().dropRefused(refused);
    telemetry().logConnectFailed("no_server", _nguonThamSo());
    startQuietly(catalogue().loadServers());
    notify();
    later(800, [this] { startQuietly(catalogue().loadGeo()); });
}

void ConnectionMachine::_scheduleConnectRetry(ServerModel target) {
    if (attempt_.retryPending || conn_ != VpnConn::connecting) return;
    attempt_.retryPending = true;
    stopTimer(connectTimer_);
    const int g = gen_;
    later(connect_ms::kRetry, [this, target, g] { _onRetryDue(target, g); });
}

void ConnectionMachine::_onRetryDue(ServerModel target, int g) {
    if (gen_ != g) return;
    attempt_.retryPending = false;
    if (conn_ != VpnConn::connecting) return;
    std::int64_t since = 0;
    if (attempt_.tunnelReturnedAt && attempt_.tunnelCallAt && *attempt_.tunnelReturnedAt >= *attempt_.tunnelCallAt)
        since = now() - *attempt_.tunnelReturnedAt;
    const bool stalled = attempt_.tunnelStarted && !connectedAt_ && since >= connect_ms::kStall;
    if (stalled && _thuDoiMay(target, "timeout")) return;
    if (attempt_.deadline && now() < *attempt_.deadline) {
        measure_.retried = true;
        spawn(connect(target, {.isRetry = true}), "ConnectionMachine::connect");
        return;
    }
    if (_deadlineAction() == DeadlineAction::keepRetrying) {
        _healthKeepRetrying(target);
        return;
    }
    if (_thuDoiMay(target, "timeout")) return;
    if (!autoOptimal()) catalogue().setSuggestOptimal(true);
    _boCuoc(target, trString("err_server_no_resp"), "timeout");
}

void ConnectionMachine::_boCuoc(ServerModel target, std::string message, std::string reason) {
    gaveUpGen_ = gen_;
    gaveUpAt_ = now();
    const bool wasRecovering = recovering_;
    const bool wasKeepRetrying = keepRetrying_;
    endAttempt(AttemptEnd::gaveUp, std::move(message));
    startQuietly(tunnel_->disconnect());
    if (!(wasRecovering && wasKeepRetrying)) {
        EventParams p{{"sv", sv6(target.id)}, {"sw", session_.switchCount}, {"esc", prefetch().esc()}};
        telemetry().logConnectFailed(reason, withMembers(std::move(p), _nguonThamSo()));
    }
    notify();
    later(800, [this] { startQuietly(catalogue().loadGeo()); });
}

void ConnectionMachine::_henWatchdog(int g, std::int64_t ms) {
    stopTimer(connectTimer_);
    connectTimer_ = clock().singleShot(ms, [this, g] {
        connectTimer_ = 0;
        if (conn_ != VpnConn::connecting || gen_ != g) return;
        attempt_.watchdogFired = true;
        startQuietly(tunnel_->disconnect());
    });
}

void ConnectionMachine::_quenPhienDo() {
    measure_.start.reset();
    measure_.retried = false;
    measure_.switchPending = false;
}

Task<void> ConnectionMachine::_beforeRegistering() {
    // A revoke still on its way would cancel the registration that follows it.
    if (revoking_.isValid() && !revoking_.isReady()) {
        SharedResult<void> revoke = revoking_;
        co_await revoke;
    }
    // The dead tunnel of a recovery is being stopped so the backend is reached directly.
    if (recoveryStop_.isValid() && !recoveryStop_.isReady()) {
        SharedResult<void> stop = recoveryStop_;
        co_await stop;
        co_await delay(clock(), 0);  // its disconnected stage lands before a new tunnel starts
    }
}

}  // namespace qx
