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
    if (machine_.healthTimer_ && clock_->isActive(machine_.healthTimer_)) return;
    machine_.healthTimer_ = clock_->periodic(connect_ms::kHealthEvery, [this] { spawn(_healthCheck(), "AppState::_healthCheck"); });
    spawn(_healthCheck(), "AppState::_healthCheck");
}

Task<void> AppState::_healthCheck() {
    if (machine_.healthChecking_) co_return;
    machine_.healthChecking_ = true;
    try {
        co_await _healthCheckOnce();
    } catch (...) {
    }
    machine_.healthChecking_ = false;
}

Task<void> AppState::_healthCheckOnce() {
    if (machine_.conn_ != VpnConn::on || machine_.tearingDown_ || !server() || machine_.recovering_) {
        _healthResetFails();
        co_return;
    }
    const bool ok = co_await api()->probeConnectivity();
    if (ok) {
        _healthResetFails();
        co_return;
    }
    ++machine_.healthFails_;
    if (!machine_.healthFirstFailAt_) machine_.healthFirstFailAt_ = now();
    if (machine_.healthFails_ < 2) co_return;
    const bool phys = co_await _physicalNetUp();
    const bool longEnough = machine_.healthFirstFailAt_ && now() - *machine_.healthFirstFailAt_ >= 50'000;
    if (machine_.healthFails_ >= 2 && phys && longEnough) {
        _healthResetFails();
        if (machine_.lastRecoveryAt_ && (now() - *machine_.lastRecoveryAt_) / 1000 < connect_ms::kHealthGap / 1000) co_return;
        machine_.lastRecoveryAt_ = now();
        if (server() && machine_.conn_ == VpnConn::on && !machine_.tearingDown_) {
            machine_.conn_ = VpnConn::connecting;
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
    if (!machine_.keepRetrying_) {
        machine_.keepRetrying_ = true;
        telemetry().logConnectFailed("timeout", _nguonThamSo());
    }
    const int n = ++machine_.keepRetryCount_;
    const std::int64_t backoff = healthRetryBackoff(n);
    machine_.attempt_.deadline = now() + backoff;
    machine_.attempt_.peer.reset();
    if (machine_.connectTimer_) clock_->cancel(machine_.connectTimer_);
    machine_.connectTimer_ = 0;
    machine_.attempt_.retryPending = true;
    const int g = machine_.gen_;
    if (machine_.keepRetryTimer_) clock_->cancel(machine_.keepRetryTimer_);
    machine_.keepRetryTimer_ = clock_->singleShot(backoff, [this, target, g] { _onKeepRetryDue(target, g); });
}

void AppState::_onKeepRetryDue(ServerModel target, int g) {
    machine_.keepRetryTimer_ = 0;
    if (machine_.gen_ != g) return;
    machine_.attempt_.retryPending = false;
    if (machine_.conn_ != VpnConn::connecting || !machine_.recovering_) return;
    const ServerModel s = server() ? *server() : target;
    spawn(connect(s, {.isRetry = true}), "AppState::connect");
}

void AppState::_endHealthRecovery() {
    machine_.recovering_ = false;
    if (machine_.keepRetryTimer_ && clock_->isActive(machine_.keepRetryTimer_)) machine_.attempt_.retryPending = false;
    if (machine_.keepRetryTimer_) clock_->cancel(machine_.keepRetryTimer_);
    machine_.keepRetryTimer_ = 0;
}

void AppState::_healthResetFails() {
    machine_.healthFails_ = 0;
    machine_.healthFirstFailAt_.reset();
}

Task<void> AppState::_verifyAutoEgress() {
    const int g = machine_.gen_;
    for (int pass = 0; pass < 3; ++pass) {
        co_await delay(*clock_, 3'000);
        if (machine_.gen_ != g || machine_.conn_ != VpnConn::on || proto() != "auto") co_return;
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
