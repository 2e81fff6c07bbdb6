// The health watch while connected, the recovery that reconnects to the same
// server and keeps retrying with a back-off, and the post-connect egress check.
#include "app/core/state/AppState.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/state/NetworkAdapters.h"

namespace qx {

namespace {
Task<bool> geoAnswers(AppBackend* api) {
    GeoIp g = co_await api->getGeoIp();
    co_return !g.ip.empty();
}
}  // namespace

void AppState::startHealthWatch() {
    if (healthTimer && clock_->isActive(healthTimer)) return;
    healthTimer = clock_->periodic(connect_ms::kHealthEvery, [this] { spawn(_healthCheck(), "AppState::_healthCheck"); });
    spawn(_healthCheck(), "AppState::_healthCheck");
}

Task<void> AppState::_healthCheck() {
    if (healthChecking) co_return;
    healthChecking = true;
    try {
        co_await _healthCheckOnce();
    } catch (...) {
    }
    healthChecking = false;
}

Task<void> AppState::_healthCheckOnce() {
    if (conn != VpnConn::on || tearingDown || !server() || recovering) {
        _healthResetFails();
        co_return;
    }
    const bool ok = co_await api()->probeConnectivity();
    if (ok) {
        _healthResetFails();
        co_return;
    }
    ++healthFails;
    if (!healthFirstFailAt) healthFirstFailAt = now();
    if (healthFails < 2) co_return;
    const bool phys = co_await _physicalNetUp();
    const bool longEnough = healthFirstFailAt && now() - *healthFirstFailAt >= 50'000;
    if (healthFails >= 2 && phys && longEnough) {
        _healthResetFails();
        if (lastRecoveryAt && (now() - *lastRecoveryAt) / 1000 < connect_ms::kHealthGap / 1000) co_return;
        lastRecoveryAt = now();
        if (server() && conn == VpnConn::on && !tearingDown) {
            conn = VpnConn::connecting;
            notify();
            spawn(connect(*server(), {.healthRecovery = true}), "AppState::connect");
        }
    } else if (!phys) {
        // The computer itself is offline: the tunnel is not to blame.
        _healthResetFails();
    }
}

Task<bool> AppState::_physicalNetUp() {
    try {
        std::optional<std::vector<NetAdapter>> cards =
            co_await withTimeout(*clock_, probes().networkAdapters(), connect_ms::kAdapterList);
        if (!cards) co_return true;
        const bool up = physicalNetFromCards(*cards);
        co_return up;
    } catch (...) {
    }
    co_return true;  // an adapter list that fails must not block a recovery
}

void AppState::_healthKeepRetrying(ServerModel target) {
    if (!keepRetrying) {
        keepRetrying = true;
        telemetry().logConnectFailed("timeout", _nguonThamSo());
    }
    const int n = ++keepRetryCount;
    const std::int64_t backoff = healthRetryBackoff(n);
    attempt_.deadline = now() + backoff;
    attempt_.peer.reset();
    if (connectTimer) clock_->cancel(connectTimer);
    connectTimer = 0;
    attempt_.retryPending = true;
    const int g = gen;
    if (keepRetryTimer) clock_->cancel(keepRetryTimer);
    keepRetryTimer = clock_->singleShot(backoff, [this, target, g] { _onKeepRetryDue(target, g); });
}

void AppState::_onKeepRetryDue(ServerModel target, int g) {
    keepRetryTimer = 0;
    if (gen != g) return;
    attempt_.retryPending = false;
    if (conn != VpnConn::connecting || !recovering) return;
    const ServerModel s = server() ? *server() : target;
    spawn(connect(s, {.isRetry = true}), "AppState::connect");
}

void AppState::_endHealthRecovery() {
    recovering = false;
    if (keepRetryTimer && clock_->isActive(keepRetryTimer)) attempt_.retryPending = false;
    if (keepRetryTimer) clock_->cancel(keepRetryTimer);
    keepRetryTimer = 0;
}

void AppState::_healthResetFails() {
    healthFails = 0;
    healthFirstFailAt.reset();
}

Task<void> AppState::_verifyAutoEgress() {
    const int g = gen;
    for (int pass = 0; pass < 3; ++pass) {
        co_await delay(*clock_, 3'000);
        if (gen != g || conn != VpnConn::on || proto() != "auto") co_return;
        if (!ip().empty()) co_return;  // the geo lookup after connect already answered
        const bool out = co_await _raMangDuoc(8'000);
        if (out) co_return;
    }
}

Task<bool> AppState::_raMangDuoc(std::int64_t tran) {
    std::vector<Task<bool>> race;
    race.push_back(geoAnswers(api()));
    race.push_back(api()->probeConnectivityMoi());
    race.push_back(api()->probeTrace1111());
    std::optional<bool> r = co_await withTimeout(*clock_, firstTrue(std::move(race)), tran);
    const bool ok = r.value_or(false);
    co_return ok;
}

}  // namespace qx
