// The 60 s health watch, the recovery to the same server, its keep-retrying
// back-off, and the post-connect egress check.
#include "app/core/i18n/Translate.h"
#include "tests/core/state/ConnectTimeline.h"

namespace qx::test {
namespace {

class HealthTest : public ConnectTimeline {
protected:
    // Times (ms after t0) at which registerDevice was called, watched in 100 ms steps.
    std::vector<std::int64_t> registrationTimes(std::int64_t t0, std::int64_t forMs) {
        std::vector<std::int64_t> out;
        int seen = registrations();
        for (std::int64_t t = 0; t < forMs; t += 100) {
            clock.advance(100);
            if (registrations() != seen) {
                out.push_back(state->now() - t0);
                seen = registrations();
            }
        }
        return out;
    }
};

TEST_F(HealthTest, TwoFailures60sApartWithThePhysicalNetworkUpRecover) {
    struct Case {
        const char* name;
        std::vector<NetAdapter> adapters;
        bool listFails;
        bool recovers;
    } cases[] = {
        {"ethernet up", {{"Ethernet", {"192.168.1.20"}}}, false, true},
        {"only the tunnel and loopback", {{"quorvex-ab12cd", {"10.8.0.7"}}, {"Loopback", {"127.0.0.1"}}}, false, false},
        {"adapter list fails", {}, true, true},
    };
    for (const auto& c : cases) {
        AppState& s = ready();
        connectNow();
        probes->adapters = c.adapters;
        if (c.listFails) probes->failOn("networkAdapters");
        backend->connectivity = false;
        s.startHealthWatch();
        clock.advance(100);
        EXPECT_EQ(s.healthFails(), 1) << c.name;
        clock.advance(59'950);
        EXPECT_EQ(s.healthFails(), 0) << c.name;  // recovered or cleared
        if (c.recovers) {
            EXPECT_EQ(registrations(), 2) << c.name;
            ASSERT_TRUE(until(VpnConn::on, 10'000)) << c.name;
            EXPECT_FALSE(s.recovering()) << c.name;
            EXPECT_TRUE(s.sessionRecovery()) << c.name;
            EXPECT_EQ(s.server()->id, A.id) << c.name;
        } else {
            EXPECT_EQ(s.conn(), VpnConn::on) << c.name;
            EXPECT_EQ(registrations(), 1) << c.name;
            EXPECT_FALSE(s.lastRecoveryAt()) << c.name;
        }
        finish();
        probes->answerNormally("networkAdapters");
    }
}

TEST_F(HealthTest, RecoveriesAreAtLeast30sApart) {
    AppState& s = ready();
    connectNow();
    backend->connectivity = false;
    failHealthAgain();
    ASSERT_TRUE(s.lastRecoveryAt());
    const auto first = *s.lastRecoveryAt();
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    clock.advance(20'000);
    failHealthAgain();
    EXPECT_EQ(*s.lastRecoveryAt(), first);
    EXPECT_EQ(s.conn(), VpnConn::on);
    EXPECT_EQ(s.healthFails(), 0);
    EXPECT_EQ(registrations(), 2);
    clock.advance(10'000);
    failHealthAgain();
    EXPECT_GT(*s.lastRecoveryAt(), first);
    EXPECT_EQ(registrations(), 3);
}

TEST_F(HealthTest, RecoveryPastItsDeadlineKeepsRetrying15Then30Then30) {
    AppState& s = ready();
    connectNow();
    backend->throwOn("registerDevice", netError("network unreachable"));
    backend->connectivity = false;
    failHealthAgain();
    ASSERT_EQ(s.conn(), VpnConn::connecting);
    ASSERT_TRUE(s.recovering() && s.attempt().deadline);
    const std::int64_t t0 = *s.attempt().deadline;
    clock.advance(t0 - s.now() + 1'600);  // the retry due after the deadline
    EXPECT_TRUE(s.keepRetrying());
    EXPECT_EQ(s.keepRetryCount(), 1);
    EXPECT_EQ(events("vpn_connect_failed"), 1);
    const std::int64_t started = *s.attempt().deadline - 15'000;  // when keep-retrying began
    const std::vector<std::int64_t> at = registrationTimes(started, 80'000);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(static_cast<double>(at[0]), 15'000, 100);
    EXPECT_NEAR(static_cast<double>(at[1] - at[0]), 30'000, 100);
    EXPECT_NEAR(static_cast<double>(at[2] - at[1]), 30'000, 100);
    EXPECT_EQ(events("vpn_connect_failed"), 1);  // reported once
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_EQ(events("server_switch"), 0);
    // The network comes back: the next attempt connects and ends the recovery.
    backend->stopThrowing("registerDevice");
    ASSERT_TRUE(until(VpnConn::on, 40'000));
    EXPECT_FALSE(s.recovering());
    EXPECT_FALSE(s.keepRetryTimer());
    // A disconnect ends keep-retrying for good.
    run(s.disconnect());
    EXPECT_EQ(s.conn(), VpnConn::off);
}

// Signing out while a recovery waits out its back-off ends it for good: off, the
// tunnel down, nothing ticking; the next press after signing in connects.
TEST_F(HealthTest, SignOutDuringTheBackOffEndsTheRecoveryOff) {
    AppState& s = ready();
    connectNow();
    backend->throwOn("registerDevice", netError("network unreachable"));
    backend->connectivity = false;
    failHealthAgain();
    ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::keepRetrying; }, 60'000));
    run(s.logout());
    EXPECT_FALSE(s.loggedIn());
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(s.phase(), ConnectPhase::off);
    EXPECT_FALSE(s.recovering());
    EXPECT_EQ(s.keepRetryTimer(), 0u);
    EXPECT_EQ(s.progressTimer(), 0u);
    EXPECT_EQ(s.progress(), 0);
    EXPECT_FALSE(tunnel->running);
    EXPECT_FALSE(stored("qx_conn"));
    clock.advance(1'000);
    const int tries = registrations(), notes = notifications;
    clock.advance(120'000);
    EXPECT_EQ(registrations(), tries) << "the recovery went on after the sign-out";
    EXPECT_EQ(notifications, notes) << "the views redraw at rest";
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Signed in again: the first press connects.
    backend->stopThrowing("registerDevice");
    AppStateTestAccess::loggedIn(s) = true;
    AppStateTestAccess::servers(s) = {A, B, C};
    press();
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    ASSERT_TRUE(until(VpnConn::on, 10'000));
}

TEST_F(HealthTest, RecoveryTakesTheDeadTunnelDownBeforeRegisteringAgain) {
    AppState& s = ready();
    connectNow();
    // While the dead tunnel is up, every request to the backend goes into it.
    backend->onRegister = [this] {
        if (tunnel->running) std::rethrow_exception(netError("network unreachable"));
    };
    backend->connectivity = false;
    failHealthAgain();
    ASSERT_TRUE(s.recovering());
    ASSERT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_EQ(registrations(), 2);  // the recovery's first try went into the dead tunnel
    ASSERT_TRUE(until(VpnConn::on, connect_ms::kRetry + 100));
    EXPECT_EQ(registrations(), 3);
    EXPECT_EQ(tunnelConnects(), 2);
    EXPECT_FALSE(s.recovering());
    EXPECT_EQ(events("vpn_connect_failed"), 0);
}

TEST_F(HealthTest, RecoveryWithABackendErrorGivesUp) {
    AppState& s = ready();
    connectNow();
    backend->throwOn("registerDevice", apiError("bad request", 400, "", true));
    backend->connectivity = false;
    failHealthAgain();
    ASSERT_TRUE(s.recovering());
    ASSERT_TRUE(until(VpnConn::off, 60'000));
    EXPECT_FALSE(s.keepRetrying());
    EXPECT_FALSE(s.recovering());
    EXPECT_EQ(events("vpn_connect_failed"), 1);
    EXPECT_EQ(s.error(), std::string(tr("err_server_no_resp")));
}

TEST_F(HealthTest, ChecksAreSkippedWhenNotOnAndTheWatchStartsOnce) {
    AppState& s = ready();
    backend->connectivity = false;
    s.startHealthWatch();
    s.startHealthWatch();
    clock.advance(130'000);
    EXPECT_EQ(backend->count("probeConnectivity"), 0);  // off: nothing probed
    connectNow();
    backend->connectivity = true;
    clock.advance(60'000);
    EXPECT_EQ(backend->count("probeConnectivity"), 1);
    EXPECT_EQ(s.healthFails(), 0);
}

TEST_F(HealthTest, EgressCheckAfterAnAutomaticProtocolConnection) {
    AppState& s = ready();
    AppStateTestAccess::proto(s) = "auto";
    backend->connectivityMoi = false;
    backend->trace = false;
    connectNow();
    clock.advance(40'000);
    // Three passes, each racing the three probes; the geo lookup never answers with an IP.
    EXPECT_EQ(backend->count("probeTrace1111"), 3);
    EXPECT_EQ(s.conn(), VpnConn::on);
}

}  // namespace
}  // namespace qx::test
