// Connect requests on the virtual-time timeline: success, retry, deadlines,
// cancel, watchdog, give-up and the register refusal.
#include "app/core/i18n/Translate.h"
#include "tests/core/state/ConnectTimeline.h"

namespace qx::test {
namespace {

using ConnectTest = ConnectTimeline;

// Runs whole connection requests through AppState against a fake backend, tunnel and telemetry,
// with time moved by hand on a virtual clock. A request picks a server, registers the device,
// hands the resulting peer to the tunnel and then waits for a stage; failures come back as timed
// retries until a deadline ends the request. Tests set up how the fakes behave before the press,
// advance the clock, and then read the state, the call counters and the last telemetry event.
// Where one test needs several states, finish() closes each before ready() makes the next.
TEST_F(ConnectTest, PowerButtonConnectsToTheFastestServer) {
    AppState& s = ready();
    backend->registration.address = "10.66.3.20/32";
    backend->registration.dns = "9.9.9.9";
    A.adblockReady = true;
    backend->bestServers = {A, B, C};
    connectNow();
    ASSERT_TRUE(s.server());
    EXPECT_EQ(s.server()->id, A.id);
    EXPECT_EQ(registrations(), 1);
    ASSERT_EQ(tunnelConnects(), 1);
    EXPECT_EQ(tunnel->connects[0].peer.dns, "10.66.3.1");
    EXPECT_EQ(tunnel->connects[0].peer.address, "10.66.3.20/32");
    EXPECT_DOUBLE_EQ(s.progress(), 1.0);
    EXPECT_TRUE(s.setupText().empty());
    EXPECT_TRUE(s.connectedAt());
    EXPECT_EQ(s.recentIds().front(), A.id);
    EXPECT_EQ(events("vpn_connected"), 1);
    const auto* ev = telemetry->last("vpn_connected");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->params["sv"], "aaa001");
    EXPECT_EQ(ev->params["proto"], "quorguardx");
    EXPECT_EQ(ev->params["retry"], 0);
    // The stored record is read only after some virtual time has passed, so a write that is queued
    // has had its turn.
    clock.advance(10);
    ASSERT_TRUE(stored("qx_conn"));
    EXPECT_NE(stored("qx_conn")->find("\"at\":"), std::string::npos);
    ASSERT_FALSE(tunnel->notificationInfo.empty());
    EXPECT_EQ(tunnel->notificationInfo.back().first, countryFlag("sg"));
    // Every changed stage retired the pooled connection.
    EXPECT_EQ(backend->retired, 2);
    EXPECT_EQ(backend->vpnChanges.front(), std::make_pair(false, false));
}

TEST_F(ConnectTest, DisconnectedWhileConnectingRetriesAfter1500msWithTheSamePeer) {
    AppState& s = ready();
    tunnel->connectOutcome = TunnelStage::disconnected;
    tunnel->outcomeDelayMs = 1'000;
    press();
    ASSERT_TRUE(clock.advanceUntil([&] { return tunnelConnects() == 1; }, 10'000));
    const int g = s.gen();
    // Affects the next connect only: the first one still delivers its disconnected stage 1 s after
    // it was made.
    tunnel->connectOutcome = TunnelStage::connected;
    clock.advance(1'000);  // the disconnected stage arrives
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_TRUE(s.attempt().retryPending);
    // 1.4 s is just short of the 1.5 s wait and the further 200 ms pass it, so the two checks
    // bracket the retry.
    clock.advance(1'400);
    EXPECT_EQ(tunnelConnects(), 1);
    clock.advance(200);
    EXPECT_EQ(tunnelConnects(), 2);
    ASSERT_TRUE(until(VpnConn::on, 5'000));
    // The retry reuses the peer it already has and stays in the same request: no second
    // registration, and the generation number does not move.
    EXPECT_EQ(registrations(), 1);
    EXPECT_EQ(s.gen(), g);
    EXPECT_EQ(telemetry->last("vpn_connected")->params["retry"], 1);
}

TEST_F(ConnectTest, DeadlineOfAFirstAndOfALaterConnection) {
    for (bool first : {false, true}) {
        AppState& s = ready(!first ? false : true);
        // An unanswered registration keeps the attempt in connecting, so its deadline can be read
        // at leisure.
        backend->holdOn("registerDevice");
        press(100);
        ASSERT_EQ(s.conn(), VpnConn::connecting);
        ASSERT_TRUE(s.attempt().deadline && s.sessionStart());
        EXPECT_EQ(*s.attempt().deadline - *s.sessionStart(), first ? 40'000 : 60'000) << "firstConnDone=" << first;
        EXPECT_EQ(s.setupText(), std::string(tr(first ? "setup_connecting" : "setup_first")));
        // Cancel comes before the release, so the late answer meets a request that is already over
        // and cannot start the tunnel.
        s.cancelConnecting();
        backend->release("registerDevice");
        finish();
    }
}

TEST_F(ConnectTest, SecondPressWithin2500msIsIgnoredThenCancels) {
    AppState& s = ready();
    backend->holdOn("registerDevice");
    press(1'000);
    ASSERT_EQ(s.conn(), VpnConn::connecting);
    const int g = s.gen();
    press(1'000);  // 1 s after the start
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_EQ(s.gen(), g);
    // The presses themselves advance the clock by 1 s each; with these 600 ms the third press
    // falls at 2.6 s, just past the 2.5 s guard.
    clock.advance(600);
    press(0);  // 2.6 s after the start
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_GT(s.gen(), g);
    // The registration answers after the cancel: nothing reaches the tunnel.
    backend->release("registerDevice");
    // Longer than the 40 s limit, so a leftover retry or timer of the cancelled request would show
    // up here.
    clock.advance(60'000);
    EXPECT_EQ(tunnelConnects(), 0);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(s.progress(), 0);
}

TEST_F(ConnectTest, WatchdogBringsASilentTunnelDownAndRetries) {
    AppState& s = ready(false);  // first connection: 60 s
    s.selectLocation(A);         // manual: the stall does not switch
    // With no outcome set the tunnel reports no stage at all, so only the watchdog can end the
    // wait.
    tunnel->connectOutcome.reset();
    press();
    ASSERT_TRUE(clock.advanceUntil([&] { return tunnelConnects() == 1; }, 5'000));
    // 49.9 s and then 50.1 s after the connect bracket the watchdog at about 50 s. That is still
    // inside the 60 s limit, which leaves room for the retry.
    clock.advance(49'900);
    EXPECT_EQ(tunnelDisconnects(), 0);
    clock.advance(200);
    EXPECT_EQ(tunnelDisconnects(), 1);
    // The tunnel is down, the retry waits its 1.5 s.
    EXPECT_TRUE(s.attempt().watchdogFired);
    EXPECT_EQ(tunnelConnects(), 1);
    clock.advance(1'600);
    EXPECT_EQ(tunnelConnects(), 2);
    EXPECT_EQ(registrations(), 1);
    EXPECT_EQ(s.conn(), VpnConn::connecting);
}

TEST_F(ConnectTest, WatchdogDoesNothingAfterCancelOrConnected) {
    {
        AppState& s = ready();
        tunnel->connectOutcome.reset();
        press();
        ASSERT_TRUE(clock.advanceUntil([&] { return tunnelConnects() == 1; }, 5'000));
        clock.advance(3'000);
        s.cancelConnecting();
        clock.advance(100);
        // The cancel may bring the tunnel down itself, so the count is taken afterwards and only
        // later calls would fail the check.
        const int downs = tunnelDisconnects();
        clock.advance(60'000);
        EXPECT_EQ(tunnelDisconnects(), downs);
        EXPECT_EQ(tunnelConnects(), 1);
        EXPECT_EQ(s.conn(), VpnConn::off);
        finish();
    }
    {
        AppState& s = ready();
        connectNow();
        clock.advance(60'000);
        EXPECT_EQ(tunnelDisconnects(), 0);
        EXPECT_EQ(s.conn(), VpnConn::on);
    }
}

TEST_F(ConnectTest, NetworkErrorsRetryUntilTheDeadlineThenGiveUp) {
    AppState& s = ready();
    backend->throwOn("registerDevice", netError("socket closed"));
    // Stops 1 s before the 40 s deadline, so the failure is recorded but the request is still
    // alive.
    press(39'000);
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_EQ(s.failKind(), ConnectFailKind::network);
    EXPECT_EQ(s.failDetail(), "API:TransportError:SocketException: socket closed");
    EXPECT_GE(registrations(), 20);  // one every 1.5 s
    clock.advance(3'000);
    // The retry that comes due after the deadline gives up.
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(s.error(), std::string(tr("err_server_no_resp")));
    ASSERT_EQ(events("vpn_connect_failed"), 1);
    EXPECT_EQ(telemetry->last("vpn_connect_failed")->params["reason"], "timeout");
    EXPECT_EQ(events("server_switch"), 0);  // a failed registration never switches
    EXPECT_EQ(tunnelConnects(), 0);
    // A baseline after the give-up: 30 s more would reveal a retry that outlived the request.
    const int after = registrations();
    clock.advance(30'000);
    EXPECT_EQ(registrations(), after);
}

TEST_F(ConnectTest, AFailureAfterTheDeadlineGivesUpAtOnceWithItsMessage) {
    struct Case {
        std::exception_ptr error;
        std::string shown, reason;
    };
    const Case cases[] = {
        {apiError("Thiết bị vượt giới hạn", 403, "DEVICE_LIMIT", true), "Thiết bị vượt giới hạn", "other"},
        {netError("network unreachable"), std::string(tr("err_conn_generic")), "network"},
    };
    for (const auto& c : cases) {
        AppState& s = ready();
        // The error arrives at 41 s, past the 40 s deadline, so it is not retried and one
        // registration is all there is. An API error shows its own message, while a network error
        // shows the generic text.
        backend->answerLater("registerDevice", 41'000);
        backend->throwOn("registerDevice", c.error);
        press(42'000);
        EXPECT_EQ(s.conn(), VpnConn::off);
        EXPECT_EQ(s.error(), c.shown);
        ASSERT_EQ(events("vpn_connect_failed"), 1);
        EXPECT_EQ(telemetry->last("vpn_connect_failed")->params["reason"], c.reason);
        ASSERT_FALSE(telemetry->nonFatal.empty());
        EXPECT_EQ(telemetry->nonFatal.back().first, "vpn_connect_failed");
        EXPECT_EQ(registrations(), 1);
        finish();
    }
}

TEST_F(ConnectTest, ManualServerThatNeverAnswersGivesUpWithTheOptimalOffer) {
    AppState& s = ready();
    s.selectLocation(B);
    // Each connect ends in disconnected, so the same peer is tried again and again: many connects
    // but one registration. A server chosen by hand is not switched away from; the give-up offers
    // the optimal choice instead.
    tunnel->connectOutcome = TunnelStage::disconnected;
    press(39'000);
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_EQ(registrations(), 1);
    EXPECT_GT(tunnelConnects(), 10);
    clock.advance(3'000);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(s.error(), std::string(tr("err_server_no_resp")));
    EXPECT_TRUE(s.suggestOptimal());
    EXPECT_EQ(s.gaveUpGen(), s.gen());
    const auto* ev = telemetry->last("vpn_connect_failed");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->params["reason"], "timeout");
    EXPECT_EQ(ev->params["sv"], "bbb002");
    EXPECT_EQ(ev->params["sw"], 0);
    EXPECT_EQ(ev->params["src"], "m");
    EXPECT_EQ(events("server_switch"), 0);
}

TEST_F(ConnectTest, RefusedManualServerBringsTheAutomaticChoiceBack) {
    AppState& s = ready();
    s.selectLocation(B);
    // The refusal is final for this request: within 100 ms it is off, with no 1.5 s retry. The
    // manual choice is dropped and the server list loaded once more, so the next press starts from
    // a fresh automatic choice.
    backend->throwOn("registerDevice", apiError("gone", 409, "SERVER_UNAVAILABLE", true), 1);
    const int loads = backend->count("getServers");
    press(100);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_TRUE(s.autoOptimal());
    EXPECT_FALSE(s.server());
    EXPECT_EQ(s.error(), std::string(tr("no_server")));
    EXPECT_EQ(telemetry->last("vpn_connect_failed")->params["reason"], "no_server");
    EXPECT_EQ(backend->count("getServers"), loads + 1);
    EXPECT_EQ(tunnelConnects(), 0);
}

TEST_F(ConnectTest, EmptyListReloadsServersAndChoosesAgain) {
    AppState& s = ready();
    AppStateTestAccess::servers(s).clear();
    // With both the held list and the fastest answer empty, C can only come from the reload, which
    // must happen exactly once.
    backend->bestServers.clear();
    backend->serverList = {C};
    press();
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(s.server()->id, C.id);
    EXPECT_EQ(backend->count("getServers"), 1);
    EXPECT_EQ(s.choiceSource().src, "f");
}

TEST_F(ConnectTest, NoServerAtAllAbortsWithTheMessage) {
    AppState& s = ready();
    AppStateTestAccess::servers(s).clear();
    backend->bestServers.clear();
    // 5 s is far below the 40 s limit, so being off here shows that a missing server aborts at
    // once and is not retried until the deadline.
    press(5'000);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(s.error(), std::string(tr("no_server")));
    EXPECT_EQ(telemetry->last("vpn_connect_failed")->params["reason"], "no_server");
}

TEST_F(ConnectTest, QuickConnectIgnoresTheManualChoiceAndDoesNotWait) {
    AppState& s = ready();
    AppStateTestAccess::autoOptimal(s) = true;
    AppStateTestAccess::prewarmServer(s) = C;
    // The prewarmed C is made fresh on purpose; otherwise its being passed over could be put down
    // to age.
    AppStateTestAccess::prewarmAt(s) = s.now();
    run(s.quickConnect());
    ASSERT_TRUE(until(VpnConn::on, 5'000));
    EXPECT_EQ(s.server()->id, A.id);  // the prewarmed C is not used by the quick path
    EXPECT_EQ(telemetry->events.front().params["src"], "tray");
}

TEST_F(ConnectTest, PrewarmedServerIsUsedByThePowerButton) {
    AppState& s = ready();
    AppStateTestAccess::prewarmServer(s) = C;
    AppStateTestAccess::prewarmAt(s) = s.now();
    // When the prewarmed server is used, src is replaced by "w" while the country of the original
    // choice is kept.
    AppStateTestAccess::prewarmSource(s) = ChoiceSource{"VN", "SG", "b", 0};
    connectNow();
    EXPECT_EQ(s.server()->id, C.id);
    EXPECT_EQ(s.choiceSource().src, "w");
    EXPECT_EQ(s.choiceSource().cc, "VN");
}

TEST_F(ConnectTest, ProgressTicksEvery300ms) {
    AppState& s = ready(false);
    backend->holdOn("registerDevice");
    press(0);
    EXPECT_DOUBLE_EQ(s.progress(), 0.02);
    clock.advance(300);
    // One slow step of the bar, as progressStep gives with false: 0.02 + 0.0209 + 0.003 = 0.0439.
    EXPECT_NEAR(s.progress(), 0.02 + 0.95 * 0.022 + 0.003, 1e-9);
    s.cancelConnecting();
    EXPECT_EQ(s.progress(), 0);
    backend->release("registerDevice");
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

// A new request never retries with the tunnel parameters of an earlier one.
TEST_F(ConnectTimeline, RetryAfterAFailedRegistrationNeverReusesAnOlderPeer) {
    AppState& s = ready();
    s.selectLocation(A);
    tunnel->connectOutcome = TunnelStage::disconnected;
    press();
    // 60 s outlasts the 40 s limit, so the request for A gives up by itself and leaves its peer
    // behind.
    ASSERT_TRUE(until(VpnConn::off, 60'000));
    ASSERT_TRUE(s.attempt().peer);  // A's parameters are still held after the give-up
    const int connectsBefore = tunnelConnects();
    s.selectLocation(B);
    // B's first registration fails once, so a retry comes due while no peer for B exists. It must
    // register again; going straight to the tunnel would connect with A's parameters.
    backend->throwOn("registerDevice", netError(), 1);
    tunnel->connectOutcome = TunnelStage::connected;
    // A different endpoint lets the last check tell B's peer from A's.
    backend->registration.endpoint = "5.6.7.8:51820";
    press();
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(s.server()->id, B.id);
    // Exactly one more connect: a retry with the old peer would have added another.
    ASSERT_EQ(tunnelConnects(), connectsBefore + 1);
    EXPECT_EQ(tunnel->connects.back().peer.endpoint, "5.6.7.8:51820");
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

// Three calls cover the three cases: setting off, setting on while disconnected, and already
// connected. The connect_tap count shows whether a request was started, and it must stay at 1
// after the last call.
TEST_F(ConnectTimeline, AutoConnectAtBootOnlyWhenSetAndOff) {
    AppState& s = ready();
    run(s.maybeAutoConnectOnBoot());
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(events("connect_tap"), 0);
    AppStateTestAccess::autoConnect(s) = true;
    run(s.maybeAutoConnectOnBoot());
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(telemetry->last("connect_tap")->params["src"], "auto_boot");
    run(s.maybeAutoConnectOnBoot());  // already on: nothing
    EXPECT_EQ(events("connect_tap"), 1);
}

}  // namespace
}  // namespace qx::test
