// Tunnel stages and the tear-downs: drops with and without kill switch, early
// drops, our own disconnects and re-applies, late successes, reconnects.
#include "app/core/i18n/Translate.h"
#include "tests/core/state/ConnectTimeline.h"

#include <functional>

namespace qx::test {
namespace {

using StagesTest = ConnectTimeline;

TEST_F(StagesTest, DropsWhileConnected) {
    struct Case {
        const char* name;
        bool killSwitch;
        std::int64_t dropAfterMs;
        VpnConn then;       // right after the drop
        bool reconnects;    // ends on again
        bool newSession;    // a reconnect with a fresh registration
    } cases[] = {
        {"kill switch, 10 s", true, 10'000, VpnConn::connecting, true, true},
        {"no kill switch, 10 s", false, 10'000, VpnConn::off, false, false},
        {"no kill switch, 3 s: early drop", false, 3'000, VpnConn::connecting, true, false},
    };
    for (const auto& c : cases) {
        AppState& s = ready();
        AppStateTestAccess::killSwitch(s) = c.killSwitch;
        connectNow();
        clock.advance(10);
        ASSERT_TRUE(stored("qx_conn")) << c.name;
        const int g = s.gen();
        clock.advance(c.dropAfterMs);
        std::vector<VpnConn> seen;
        s.addListener([&] {
            if (seen.empty() || seen.back() != s.conn()) seen.push_back(s.conn());
        });
        tunnel->running = false;
        tunnel->emitStage(TunnelStage::disconnected);
        clock.runPending();
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(seen.front(), c.then) << c.name;
        clock.advance(20'000);
        EXPECT_EQ(s.conn(), c.reconnects ? VpnConn::on : VpnConn::off) << c.name;
        EXPECT_EQ(events("server_switch"), 0) << c.name;
        EXPECT_EQ(registrations(), c.newSession ? 2 : 1) << c.name;
        EXPECT_EQ(tunnelConnects(), c.reconnects ? 2 : 1) << c.name;
        if (c.newSession) {
            EXPECT_TRUE(s.keepTunnel()) << c.name;
            EXPECT_GT(s.gen(), g) << c.name;
        } else if (c.reconnects) {
            EXPECT_EQ(s.gen(), g) << c.name;  // a retry keeps the generation
        }
        EXPECT_EQ(stored("qx_conn").has_value(), c.reconnects) << c.name;
        EXPECT_EQ(s.server()->id, A.id) << c.name;
        finish();
        storage->data.erase("qx_conn");
    }
}

TEST_F(StagesTest, OwnDisconnectNeverReconnectsEvenWithKillSwitch) {
    AppState& s = ready();
    AppStateTestAccess::killSwitch(s) = true;
    connectNow();
    clock.advance(12'000);
    backend->throwOn("revokeDevice", apiError("nope", 500));
    std::vector<VpnConn> seen;
    s.addListener([&] { seen.push_back(s.conn()); });
    auto done = start(s.disconnect());
    clock.advance(5'000);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), VpnConn::disconnecting);
    ASSERT_TRUE(done.isReady());
    EXPECT_EQ(s.conn(), VpnConn::off);
    clock.advance(30'000);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(tunnelConnects(), 1);
    EXPECT_EQ(backend->count("revokeDevice"), 1);
    EXPECT_FALSE(stored("qx_conn"));
    const auto* ev = telemetry->last("vpn_disconnect");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->params["seconds"], 12);
    EXPECT_EQ(ev->params["sv"], "aaa001");
    EXPECT_EQ(ev->params["proto"], "quorguardx");
}

TEST_F(StagesTest, ReapplyEndsOnWithTheRecordRewritten) {
    AppState& s = ready();
    AppStateTestAccess::killSwitch(s) = true;
    connectNow();
    clock.advance(20'000);
    const auto firstAt = s.connectedAt();
    std::vector<VpnConn> seen;
    s.addListener([&] {
        if (seen.empty() || seen.back() != s.conn()) seen.push_back(s.conn());
    });
    auto done = start(s.reapplyConfig());
    ASSERT_TRUE(clock.advanceUntil([&] { return done.isReady(); }, 10'000));
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    clock.advance(10);
    EXPECT_EQ(seen, (std::vector<VpnConn>{VpnConn::off, VpnConn::connecting, VpnConn::on}));
    EXPECT_EQ(registrations(), 2);
    EXPECT_EQ(tunnelConnects(), 2);
    EXPECT_FALSE(s.keepTunnel());  // not a kill-switch reconnect
    ASSERT_TRUE(stored("qx_conn"));
    ASSERT_TRUE(s.connectedAt() && firstAt);
    EXPECT_GT(*s.connectedAt(), *firstAt);
    EXPECT_NE(stored("qx_conn")->find("\"at\":" + std::to_string(*s.connectedAt())), std::string::npos);
}

TEST_F(StagesTest, LateSuccessAfterAGiveUp) {
    for (std::int64_t lateMs : {2'000, 6'000}) {
        AppState& s = ready();
        s.selectLocation(B);
        tunnel->connectOutcome = TunnelStage::disconnected;
        press();
        ASSERT_TRUE(until(VpnConn::off, 60'000));
        ASSERT_EQ(s.gaveUpGen(), s.gen());
        clock.advance(lateMs);
        tunnel->emitStage(TunnelStage::connected);
        clock.advance(100);
        EXPECT_EQ(s.conn(), lateMs < 5'000 ? VpnConn::off : VpnConn::on) << lateMs;
        finish();
    }
}

// After a give-up by time-out no tunnel is up: the lookup 800 ms later learns
// the home network, and the next choice asks for that country.
TEST_F(StagesTest, AGiveUpByTimeOutLearnsTheHomeNetworkAgain) {
    AppState& s = ready();
    s.selectLocation(B);
    tunnel->connectOutcome = TunnelStage::disconnected;
    press();
    ASSERT_TRUE(until(VpnConn::off, 60'000));
    ASSERT_EQ(s.error(), std::string(tr("err_server_no_resp")));
    backend->geo = GeoIp{"5.6.7.8", "de", "Germany", ""};
    const int lookups = backend->count("getGeoIp");
    clock.advance(1'000);
    EXPECT_GT(backend->count("getGeoIp"), lookups);
    EXPECT_EQ(s.realIp(), "5.6.7.8");
    EXPECT_EQ(s.homeCountry(), "de");
    backend->clearCalls();
    s.setAutoOptimal();
    run(s.pickBestServer());
    ASSERT_EQ(backend->count("getBestServers"), 1);
    for (const auto& call : backend->calls())
        if (call.method == "getBestServers") {
            EXPECT_EQ(call.args, "de");
        }
}

TEST_F(StagesTest, ConnectToAnotherServerWhileOn) {
    AppState& s = ready();
    connectNow();
    auto done = start(s.connectTo(C));
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    ASSERT_TRUE(clock.advanceUntil([&] { return done.isReady(); }, 10'000));
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(s.server()->id, C.id);
    EXPECT_EQ(s.choiceSource().src, "m");
    EXPECT_EQ(tunnelConnects(), 2);
}

TEST_F(StagesTest, RefreshPressedTwiceRunsOnce) {
    AppState& s = ready();
    connectNow();
    const int best = backend->count("getBestServers");
    tunnel->holdOn("disconnect");
    auto first = start(s.refreshConnect());
    clock.advance(100);
    EXPECT_TRUE(s.refreshing());
    auto second = start(s.refreshConnect());
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(backend->count("getBestServers"), best + 1);
    tunnel->release("disconnect");
    tunnel->answerNormally("disconnect");
    clock.advance(1'000);
    EXPECT_TRUE(first.isReady());
    EXPECT_FALSE(s.refreshing());
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(tunnelConnects(), 2);
}

// A refresh waits for its best-server choice; a request the person made
// meanwhile is the one that stands, and the refresh's choice is dropped.
TEST_F(StagesTest, ARefreshDropsItsChoiceWhenANewerRequestCameMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> meanwhile;
        VpnConn want;
        std::string server;  // where the person ends up
        int tunnelStarts;
        int revokes;
    };
    const std::vector<Case> cases = {
        {"power pressed: disconnect", [](AppState& s) { spawn(s.toggleFromUi()); }, VpnConn::off, A.id, 1, 1},
        {"another server picked",
         [this](AppState& s) {
             s.selectLocation(B);
             spawn(s.connectTo(B));
         },
         VpnConn::on, B.id, 2, 0},
    };
    for (const Case& c : cases) {
        AppState& s = ready();
        connectNow();
        backend->holdOn("getBestServers");
        auto refresh = start(s.refreshConnect());
        clock.advance(100);
        EXPECT_EQ(s.server()->id, A.id) << c.name << ": the current server stays while the refresh chooses";
        c.meanwhile(s);
        clock.advance(200);  // the choice answers while the newer request still runs
        backend->answerNormally("getBestServers");
        clock.advance(60'000);
        EXPECT_TRUE(refresh.isReady()) << c.name;
        EXPECT_FALSE(s.refreshing()) << c.name;
        EXPECT_EQ(s.conn(), c.want) << c.name;
        ASSERT_TRUE(s.server()) << c.name;
        EXPECT_EQ(s.server()->id, c.server) << c.name;
        EXPECT_EQ(tunnelConnects(), c.tunnelStarts) << c.name;
        EXPECT_EQ(backend->count("revokeDevice"), c.revokes) << c.name;
        EXPECT_EQ(tunnel->running, c.want == VpnConn::on) << c.name;
        finish();
    }
}

// With nothing to retry (the choice was reset while connecting), a drop takes
// the connect to off through the end of its try: no ticker, no watchdog left.
TEST_F(StagesTest, ADropThatTakesAConnectToOffEndsItsTry) {
    AppState& s = ready();
    tunnel->connectOutcome.reset();
    press();
    ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::awaitingStage; }, 5'000));
    s.setAutoOptimal();
    ASSERT_FALSE(s.server());
    tunnel->emitStage(TunnelStage::disconnected);
    clock.advance(1'000);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(s.phase(), ConnectPhase::off);
    EXPECT_EQ(s.progressTimer(), 0u);
    EXPECT_EQ(s.progress(), 0);
    EXPECT_EQ(s.connectTimer(), 0u);
    const int notes = notifications;
    clock.advance(60'000);
    EXPECT_EQ(notifications, notes) << "the views redraw at rest";
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_EQ(tunnelConnects(), 1);
    // The next press starts its bar from the beginning.
    press();
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_NEAR(s.progress(), 0.02, 1e-9);
}

// The home network is learned only from a lookup that went out and came back
// with no tunnel up: not through the old tunnel of a switch to another server.
TEST_F(StagesTest, TheHomeNetworkIsNeverLearnedThroughATunnel) {
    struct Case {
        const char* name;
        bool holdAnswer;  // the lookup's answer comes only once the old tunnel is down
    };
    for (const Case c : {Case{"answered through the old tunnel", false},
                         Case{"asked through it, answered after it went", true}}) {
        AppState& s = ready();
        AppStateTestAccess::realIp(s) = "5.6.7.8";
        AppStateTestAccess::homeCountry(s) = "vn";
        connectNow();
        backend->geo = GeoIp{"9.9.9.1", "sg", "Singapore", ""};  // A's exit
        if (c.holdAnswer) backend->holdOn("getGeoIp");
        tunnel->holdOn("disconnect");
        backend->holdOn("registerDevice");
        // Half a second after connected the person picks B; A stays up while it stops.
        clock.advance(500);
        spawn(s.connectTo(B));
        // The lookup the connected stage scheduled runs now, while connecting.
        clock.advance(1'500);
        EXPECT_EQ(s.conn(), VpnConn::connecting) << c.name;
        const int lookups = backend->count("getGeoIp");
        EXPECT_GE(lookups, 1) << c.name;
        tunnel->answerNormally("disconnect");
        clock.advance(1'000);
        backend->answerNormally("getGeoIp");
        clock.advance(100);
        EXPECT_EQ(s.realIp(), "5.6.7.8") << c.name;
        EXPECT_EQ(s.homeCountry(), "vn") << c.name;
        backend->answerNormally("registerDevice");
        ASSERT_TRUE(until(VpnConn::on, 10'000)) << c.name;
        EXPECT_EQ(s.server()->id, B.id) << c.name;
        clock.advance(20'000);
        EXPECT_EQ(s.homeCountry(), "vn") << c.name;
        // Later choices ask for the person's own country.
        backend->clearCalls();
        run(s.pickBestServer());
        for (const auto& call : backend->calls())
            if (call.method == "getBestServers") {
                EXPECT_EQ(call.args, "vn") << c.name;
            }
        EXPECT_EQ(backend->count("getBestServers"), 1) << c.name;
        finish();
    }
}

TEST_F(StagesTest, UseOptimalWhileOffWithoutServerIsAPowerPress) {
    AppState& s = ready();
    run(s.useOptimalAndConnect());
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(telemetry->names().front(), "use_optimal_tap");
    const auto* tap = telemetry->last("connect_tap");
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->params["src"], "use_optimal");
}

TEST_F(StagesTest, UseOptimalAfterAManualServerGaveUpTakesTheNextServer) {
    AppState& s = ready();
    run(s.pickBestServer());  // a fresh best list A, B, C
    s.selectLocation(A);
    tunnel->connectOutcome = TunnelStage::disconnected;
    press();
    ASSERT_TRUE(until(VpnConn::off, 60'000));
    EXPECT_TRUE(s.suggestOptimal());
    tunnel->connectOutcome = TunnelStage::connected;
    run(s.useOptimalAndConnect());
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_TRUE(s.autoOptimal());
    EXPECT_FALSE(s.suggestOptimal());
    EXPECT_EQ(s.server()->id, B.id);
    EXPECT_EQ(s.choiceSource().src, "b");
}

TEST_F(StagesTest, ConnectedStageWhileOffAdoptsTheStoredRecord) {
    AppState& s = ready();
    put("qx_conn", "{\"s\":" + C.toJson().dump() + ",\"at\":1700000000000}");
    tunnel->emitStage(TunnelStage::connected);
    clock.advance(100);
    EXPECT_EQ(s.conn(), VpnConn::on);
    ASSERT_TRUE(s.server());
    EXPECT_EQ(s.server()->id, C.id);
    EXPECT_EQ(s.connectedAt(), 1'700'000'000'000);
    EXPECT_EQ(telemetry->last("vpn_connected")->params["sw"], 0);
}

TEST_F(StagesTest, ARevokeStillOnItsWayNeverUndoesTheNextRegistration) {
    AppState& s = ready();
    connectNow();
    clock.advance(12'000);
    backend->holdOn("revokeDevice");
    auto off = start(s.disconnect());
    // The tunnel's disconnected stage sets the state off while the revoke is held.
    ASSERT_TRUE(until(VpnConn::off, 1'000));
    EXPECT_FALSE(off.isReady());
    press(5'000);
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_EQ(registrations(), 1) << "a registration went out while the revoke was on its way";
    backend->release("revokeDevice");
    backend->answerNormally("revokeDevice");
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_TRUE(off.isReady());
    EXPECT_EQ(registrations(), 2);
    EXPECT_TRUE(backend->registered);
    clock.advance(60'000);
    EXPECT_EQ(s.conn(), VpnConn::on);
    EXPECT_EQ(tunnelConnects(), 2);
}

TEST_F(StagesTest, APressDuringTheTunnelStopDropsTheRevoke) {
    AppState& s = ready();
    connectNow();
    tunnel->holdOn("disconnect");
    auto off = start(s.disconnect());
    clock.advance(100);
    // The tunnel reports the drop before its stop returns; the person presses again.
    tunnel->emitStage(TunnelStage::disconnected);
    ASSERT_TRUE(until(VpnConn::off, 1'000));
    press(0);
    tunnel->release("disconnect");
    tunnel->answerNormally("disconnect");
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_TRUE(off.isReady());
    EXPECT_EQ(backend->count("revokeDevice"), 0);
    EXPECT_TRUE(backend->registered);
}

TEST_F(StagesTest, ADisconnectedStageHeardWhileTheRecordIsReadWins) {
    AppState& s = ready();
    put("qx_conn", "{\"s\":" + C.toJson().dump() + ",\"at\":1700000000000}");
    storage->holdOn("read");
    tunnel->emitStage(TunnelStage::connected);
    clock.runPending();
    tunnel->emitStage(TunnelStage::disconnected);
    clock.runPending();
    storage->release("read");
    storage->answerNormally("read");
    clock.advance(100);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_FALSE(s.server());
    // The next connected stage adopts the tunnel as before.
    tunnel->emitStage(TunnelStage::connected);
    clock.advance(100);
    EXPECT_EQ(s.conn(), VpnConn::on);
    ASSERT_TRUE(s.server());
    EXPECT_EQ(s.server()->id, C.id);
}

}  // namespace
}  // namespace qx::test
