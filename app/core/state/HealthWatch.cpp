// The health watch while connected, the recovery that reconnects to the same
// server and keeps retrying with a back-off, and the post-connect egress check.
#include "app/core/state/ConnectRules.h"
#include "app/core/state/ConnectionMachine.h"
#include "app/core/state/NetworkAdapters.h"
#include "app/core/state/RoutingSettings.h"
#include "app/core/state/ServerCatalogue.h"

namespace qx {

namespace {
// Turns the geo lookup into a yes or no so that it can race the other probes; an answer without an
// address counts as no.
Task<bool> geoAnswers(AppBackend* api) {
    GeoIp g = co_await api->getGeoIp();
    co_return !g.ip.empty();
}
}  // namespace

void ConnectionMachine::startHealthWatch() {
    // A second call while the timer is active changes nothing, so at most one watch runs. The
    // first check starts at once instead of one period later.
    if (healthTimer_ && clock().isActive(healthTimer_)) return;
    healthTimer_ = clock().periodic(connect_ms::kHealthEvery,
                                    [this] { spawn(_healthCheck(), "ConnectionMachine::_healthCheck"); });
    spawn(_healthCheck(), "ConnectionMachine::_healthCheck");
}

Task<void> ConnectionMachine::_healthCheck() {
    // The timer can fire while an earlier check still waits for its probe; that tick is dropped so
    // that one outage is not counted twice.
    if (healthChecking_) co_return;
    healthChecking_ = true;
    try {
        co_await _healthCheckOnce();
    } catch (...) {
    }
    // Reached after an error too, because the catch above swallows it. If the flag stayed set, no
    // later check would run.
    healthChecking_ = false;
}

Task<void> ConnectionMachine::_healthCheckOnce() {
    // Outside a steady connection the count starts afresh, so failures from before a reconnect do
    // not count against the new tunnel.
    if (conn_ != VpnConn::on || tearingDown_ || !server() || recovering_) {
        _healthResetFails();
        co_return;
    }
    const bool ok = co_await api().probeConnectivity();
    if (ok) {
        _healthResetFails();
        co_return;
    }
    ++healthFails_;
    if (!healthFirstFailAt_) healthFirstFailAt_ = now();
    if (healthFails_ < 2) co_return;
    const bool phys = co_await _physicalNetUp();
    // Two failures are not enough: the first must also be at least 50 s old. With failures at 0 s,
    // 30 s and 60 s, the one at 60 s starts the recovery.
    const bool longEnough = healthFirstFailAt_ && now() - *healthFirstFailAt_ >= 50'000;
    if (healthFails_ >= 2 && phys && longEnough) {
        _healthResetFails();
        // The counters are already cleared here, so inside the gap a fresh run of failures has to
        // build up before the next attempt.
        if (lastRecoveryAt_ && (now() - *lastRecoveryAt_) / 1000 < connect_ms::kHealthGap / 1000) co_return;
        lastRecoveryAt_ = now();
        // The state is read again because it may have changed during the two awaits above.
        if (server() && conn_ == VpnConn::on && !tearingDown_) {
            conn_ = VpnConn::connecting;
            notify();
            spawn(connect(*server(), {.healthRecovery = true}), "ConnectionMachine::connect");
        }
    } else if (!phys) {
        // The computer itself is offline: the tunnel is not to blame.
        _healthResetFails();
    }
}

Task<bool> ConnectionMachine::_physicalNetUp() {
    try {
        std::optional<std::vector<NetAdapter>> cards =
            co_await withTimeout(clock(), links_.probes().networkAdapters(), connect_ms::kAdapterList);
        // A timeout counts as up, just as an error does below.
        if (!cards) co_return true;
        const bool up = physicalNetFromCards(*cards);
        co_return up;
    } catch (...) {
    }
    co_return true;  // an adapter list that fails must not block a recovery
}

void ConnectionMachine::_healthKeepRetrying(ServerModel target) {
    // Reported once per run of retries, not on each attempt.
    if (!keepRetrying_) {
        keepRetrying_ = true;
        telemetry().logConnectFailed("timeout", _nguonThamSo());
    }
    const int n = ++keepRetryCount_;
    const std::int64_t backoff = healthRetryBackoff(n);
    // The deadline moves to the moment the retry is due, so the waiting time is not counted as a
    // connect that ran out of time.
    attempt_.deadline = now() + backoff;
    attempt_.peer.reset();
    stopTimer(connectTimer_);
    attempt_.retryPending = true;
    // The generation is remembered so that _onKeepRetryDue can drop a retry that a newer attempt
    // has overtaken.
    const int g = gen_;
    stopTimer(keepRetryTimer_);
    keepRetryTimer_ = clock().singleShot(backoff, [this, target, g] { _onKeepRetryDue(target, g); });
}

void ConnectionMachine::_onKeepRetryDue(ServerModel target, int g) {
    keepRetryTimer_ = 0;
    if (gen_ != g) return;
    attempt_.retryPending = false;
    if (conn_ != VpnConn::connecting || !recovering_) return;
    // The server selected when the timer fires comes first; target is the fallback when none is
    // selected.
    const ServerModel s = server() ? *server() : target;
    spawn(connect(s, {.isRetry = true}), "ConnectionMachine::connect");
}

void ConnectionMachine::_endHealthRecovery() {
    recovering_ = false;
    // Must come before stopTimer, since the test needs the timer still active. The flag is cleared
    // here because the callback that would clear it will not run.
    if (keepRetryTimer_ && clock().isActive(keepRetryTimer_)) attempt_.retryPending = false;
    stopTimer(keepRetryTimer_);
}

void ConnectionMachine::_healthResetFails() {
    healthFails_ = 0;
    healthFirstFailAt_.reset();
}

Task<void> ConnectionMachine::_verifyAutoEgress() {
    const int g = gen_;
    // Each pass waits 3 s and then probes for up to 8 s, so three passes take about 33 s at most.
    // A new generation, a lost connection or another protocol ends the loop.
    for (int pass = 0; pass < 3; ++pass) {
        co_await delay(clock(), 3'000);
        if (gen_ != g || conn_ != VpnConn::on || routing().proto() != "auto") co_return;
        if (!catalogue().ip().empty()) co_return;  // the geo lookup after connect already answered
        const bool out = co_await _raMangDuoc(8'000);
        if (out) co_return;
    }
}

// Three independent probes race and the first yes wins. tran is the limit in milliseconds, and
// running out of it counts as no.
Task<bool> ConnectionMachine::_raMangDuoc(std::int64_t tran) {
    std::vector<Task<bool>> race;
    race.push_back(geoAnswers(&api()));
    race.push_back(api().probeConnectivityMoi());
    race.push_back(api().probeTrace1111());
    std::optional<bool> r = co_await withTimeout(clock(), firstTrue(std::move(race)), tran);
    const bool ok = r.value_or(false);
    co_return ok;
}

}  // namespace qx
