// The phases behind VpnConn as a connect goes through them, and the ends of a
// try: whichever way a try ends, nothing of it is left running.
#include "app/core/i18n/Translate.h"
#include "tests/core/state/ConnectTimeline.h"

#include <functional>

namespace qx::test {
namespace {

using PhaseTest = ConnectTimeline;

TEST_F(PhaseTest, AConnectGoesThroughItsPhasesAndARetryComesBackToTrying) {
    AppState& s = ready();
    EXPECT_EQ(s.phase(), ConnectPhase::off);

    backend->holdOn("getBestServers");
    backend->holdOn("registerDevice");
    tunnel->holdOn("connect");
    // The tunnel comes up, then drops a second later: a retry with the same peer.
    tunnel->connectOutcome = TunnelStage::disconnected;
    tunnel->outcomeDelayMs = 1'000;
    press();
    EXPECT_EQ(s.phase(), ConnectPhase::choosing);
    backend->answerNormally("getBestServers");
    ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::trying; }, 5'000));
    EXPECT_EQ(registrations(), 1);
    backend->answerNormally("registerDevice");
    ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::startingTunnel; }, 5'000));
    tunnel->answerNormally("connect");
    ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::awaitingStage; }, 5'000));
    EXPECT_NE(s.connectTimer(), 0u) << "the watchdog waits for the stage";

    ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::retryDue; }, 5'000));
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    tunnel->connectOutcome = TunnelStage::connected;
    tunnel->outcomeDelayMs = 0;
    ASSERT_TRUE(until(VpnConn::on, 5'000));
    EXPECT_EQ(s.phase(), ConnectPhase::on);
    EXPECT_EQ(tunnelConnects(), 2);
    EXPECT_EQ(registrations(), 1) << "the retry kept its peer";

    // New routes: the tunnel goes down while the state still shows on.
    tunnel->holdOn("disconnect");
    spawn(s.reapplyConfig());
    EXPECT_EQ(s.phase(), ConnectPhase::reapplying);
    tunnel->answerNormally("disconnect");
    ASSERT_TRUE(until(VpnConn::off, 5'000));
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(s.phase(), ConnectPhase::on);

    tunnel->holdOn("disconnect");
    spawn(s.disconnect());
    EXPECT_EQ(s.phase(), ConnectPhase::disconnecting);
    tunnel->answerNormally("disconnect");
    ASSERT_TRUE(until(VpnConn::off, 5'000));
    EXPECT_EQ(s.phase(), ConnectPhase::off);
}

TEST_F(PhaseTest, ARecoveryPastItsDeadlineWaitsInKeepRetrying) {
    AppState& s = ready();
    connectNow();
    backend->throwOn("registerDevice", netError("network unreachable"));
    backend->connectivity = false;
    failHealthAgain();
    ASSERT_TRUE(s.recovering());
    // Failing tries within the deadline wait for their 1.5 s retry.
    ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::retryDue; }, 5'000));
    ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::keepRetrying; }, 60'000));
    EXPECT_TRUE(s.keepRetrying());
    EXPECT_NE(s.keepRetryTimer(), 0u);
    const int before = registrations();
    clock.advance(15'100);
    EXPECT_GT(registrations(), before) << "the back-off ends in a new try";
    backend->stopThrowing("registerDevice");
    ASSERT_TRUE(until(VpnConn::on, 60'000));
    EXPECT_EQ(s.phase(), ConnectPhase::on);
}

// Each row brings a try to awaiting its stage (the watchdog armed), ends it one
// way, and checks what it leaves: no watchdog, the phase and the message the
// outcome stands for, and no timer that starts a tunnel again later.
TEST_F(PhaseTest, EveryEndOfATryStopsItsWatchdogAndLeavesNothingRunning) {
    struct Row {
        const char* name;
        bool manual;  // the choice is manual: a stalled try gives up instead of switching
        std::function<void(AppState&)> end;
        ConnectPhase after;
        std::optional<std::string> error;
        VpnConn finally;
        int laterStarts;  // tunnel starts after the end: a switch starts the next server
    };
    const std::vector<Row> rows = {
        {"cancelled", false,
         [this](AppState& s) {
             clock.advance(3'000);
             s.cancelConnecting();
         },
         ConnectPhase::off, std::nullopt, VpnConn::off, 0},
        {"aborted", false, [](AppState& s) { s.abortConnecting(std::string("why")); }, ConnectPhase::off,
         std::string("why"), VpnConn::off, 0},
        {"disconnected", false, [](AppState& s) { spawn(s.disconnect()); }, ConnectPhase::off, std::nullopt,
         VpnConn::off, 0},
        // The watchdog at 50 s, its retry 1.5 s later finds the deadline passed.
        {"gave up", true, [this](AppState&) { clock.advance(51'600); }, ConnectPhase::off,
         std::string(tr("err_server_no_resp")), VpnConn::off, 0},
        {"switched", false,
         [this](AppState&) {
             backend->holdOn("registerDevice");  // the next server's try waits here
             clock.advance(51'600);
         },
         ConnectPhase::trying, std::nullopt, VpnConn::on, 1},
        {"connected", false, [this](AppState&) { tunnel->emitStage(TunnelStage::connected); }, ConnectPhase::on,
         std::nullopt, VpnConn::on, 0},
    };
    for (const Row& r : rows) {
        AppState& s = ready();
        if (r.manual) s.selectLocation(A);
        tunnel->connectOutcome.reset();
        press();
        ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::awaitingStage; }, 5'000)) << r.name;
        ASSERT_NE(s.connectTimer(), 0u) << r.name;

        r.end(s);
        clock.advance(10);
        EXPECT_EQ(s.phase(), r.after) << r.name << ": " << toString(s.phase());
        EXPECT_EQ(s.connectTimer(), 0u) << r.name << ": the watchdog outlived its try";
        EXPECT_EQ(s.error(), r.error) << r.name;

        const int starts = tunnelConnects();
        tunnel->connectOutcome = TunnelStage::connected;
        backend->answerNormally("registerDevice");
        clock.advance(120'000);
        EXPECT_EQ(tunnelConnects(), starts + r.laterStarts) << r.name;
        EXPECT_EQ(s.conn(), r.finally) << r.name;
        if (r.laterStarts) {
            ASSERT_TRUE(s.server()) << r.name;
            EXPECT_EQ(s.server()->id, B.id) << r.name << ": the switch goes to the next server";
        }
        finish();
    }
}

// Brings a fresh state into phase p; what it holds goes on again in releaseAll().
class PhaseTable : public ConnectTimeline {
protected:
    bool into(ConnectPhase p) {
        AppState& s = ready();
        switch (p) {
            case ConnectPhase::off: break;
            case ConnectPhase::choosing: backend->holdOn("getBestServers"); press(); break;
            case ConnectPhase::trying: backend->holdOn("registerDevice"); press(); break;
            case ConnectPhase::startingTunnel: tunnel->holdOn("connect"); press(); break;
            case ConnectPhase::awaitingStage:
                tunnel->outcomeDelayMs = 5'000;
                press();
                break;
            case ConnectPhase::retryDue:
                backend->throwOn("registerDevice", netError());
                press();
                break;
            case ConnectPhase::keepRetrying:
                connectNow();
                backend->throwOn("registerDevice", netError("network unreachable"));
                backend->connectivity = false;
                failHealthAgain();
                clock.advanceUntil([&] { return s.phase() == p; }, 60'000);
                break;
            case ConnectPhase::on: connectNow(); break;
            case ConnectPhase::reapplying:
                connectNow();
                tunnel->holdOn("disconnect");
                spawn(s.reapplyConfig());
                break;
            case ConnectPhase::disconnecting:
                connectNow();
                tunnel->holdOn("disconnect");
                spawn(s.disconnect());
                break;
        }
        return clock.advanceUntil([&] { return s.phase() == p; }, 5'000);
    }
    void releaseAll() {
        backend->answerNormally("getBestServers");
        backend->answerNormally("registerDevice");
        backend->stopThrowing("registerDevice");
        tunnel->answerNormally("connect");
        tunnel->answerNormally("disconnect");
        tunnel->outcomeDelayMs = 0;
    }
};

// From every phase: a sign-out, a disconnect and a refresh each end in what the
// newest request asks for (off, or a connection), with no timer left running
// and no tunnel up unless the state is on.
TEST_F(PhaseTable, SignOutDisconnectAndRefreshFromEveryPhase) {
    using P = ConnectPhase;
    const std::vector<P> phases = {P::off,    P::choosing,     P::trying, P::startingTunnel, P::awaitingStage,
                                   P::retryDue, P::keepRetrying, P::on,     P::reapplying,     P::disconnecting};
    struct Action {
        const char* name;
        std::function<void(AppState&)> act;
        std::function<VpnConn(P)> want;
        bool revokes;  // a disconnect under way still revokes the device
    };
    const std::vector<Action> actions = {
        // A sign-out leaves a live connection up and ends anything under way.
        {"sign-out", [](AppState& s) { spawn(s.logout()); },
         [](P p) { return p == P::on ? VpnConn::on : VpnConn::off; }, true},
        {"disconnect", [](AppState& s) { spawn(s.disconnect()); }, [](P) { return VpnConn::off; }, true},
        // A refresh does nothing while connecting: the try under way connects.
        // From disconnecting it is the newest request: it connects, and the old revoke is dropped.
        {"refresh", [](AppState& s) { spawn(s.refreshConnect()); }, [](P) { return VpnConn::on; }, false},
    };
    for (const Action& a : actions) {
        for (const P p : phases) {
            const std::string name = std::string(a.name) + " from " + toString(p);
            ASSERT_TRUE(into(p)) << name << ": got " << toString(state->phase());
            AppState& s = *state;
            const int revokes = backend->count("revokeDevice");
            a.act(s);
            clock.advance(100);
            releaseAll();
            clock.advance(120'000);
            const VpnConn want = a.want(p);
            EXPECT_EQ(s.conn(), want) << name;
            EXPECT_EQ(s.phase(), want == VpnConn::on ? P::on : P::off) << name;
            EXPECT_EQ(s.progressTimer(), 0u) << name;
            EXPECT_EQ(s.connectTimer(), 0u) << name;
            EXPECT_EQ(s.keepRetryTimer(), 0u) << name;
            EXPECT_FALSE(s.attempt().retryPending) << name;
            EXPECT_FALSE(s.recovering()) << name;
            EXPECT_EQ(clock.pendingTimers(), 0u) << name << ": a timer outlived the request";
            EXPECT_EQ(tunnel->running, want == VpnConn::on) << name;
            if (p == P::disconnecting && a.revokes) {
                EXPECT_EQ(backend->count("revokeDevice"), revokes + 1) << name;
            }
            const int starts = tunnelConnects();
            clock.advance(120'000);
            EXPECT_EQ(tunnelConnects(), starts) << name << ": a tunnel started later";
            EXPECT_EQ(s.conn(), want) << name;
            finish();
        }
    }
}

// A connected stage that must first read the stored record (a tunnel that came
// up while off, or while connecting with no server chosen) yields to every
// request made during that read: the newest request decides.
TEST_F(PhaseTable, AConnectedStageYieldsToARequestMadeWhileItReadsTheRecord) {
    struct Row {
        const char* name;
        bool connecting;  // the stage comes to a try whose server was cleared
        std::function<void(AppState&)> act;
        VpnConn want;
    };
    const std::vector<Row> rows = {
        {"connecting, cancelled", true, [](AppState& s) { s.cancelConnecting(); }, VpnConn::off},
        {"connecting, disconnected", true, [](AppState& s) { spawn(s.disconnect()); }, VpnConn::off},
        {"connecting, signed out", true, [](AppState& s) { spawn(s.logout()); }, VpnConn::off},
        {"off, disconnected", false, [](AppState& s) { spawn(s.disconnect()); }, VpnConn::off},
        {"off, power pressed", false, [](AppState& s) { spawn(s.toggleFromUi()); }, VpnConn::on},
    };
    for (const Row& r : rows) {
        AppState& s = ready();
        put("qx_conn", "{\"s\":" + C.toJson().dump() + ",\"at\":1700000000000}");
        tunnel->connectOutcome.reset();
        if (r.connecting) {
            press();
            ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == ConnectPhase::awaitingStage; }, 5'000)) << r.name;
            s.setAutoOptimal();
            ASSERT_FALSE(s.server()) << r.name;
            clock.advance(3'000);  // past the cancel guard
        }
        storage->holdOn("read");
        tunnel->running = true;
        tunnel->emitStage(TunnelStage::connected);
        clock.advance(10);
        tunnel->holdOn("disconnect");  // a real tunnel takes its time to stop: the read ends first
        r.act(s);
        clock.advance(10);
        storage->release("read");
        storage->answerNormally("read");
        clock.advance(10);
        EXPECT_NE(s.conn(), VpnConn::on) << r.name << ": the stage read under a newer request made it on";
        tunnel->answerNormally("disconnect");
        tunnel->connectOutcome = TunnelStage::connected;
        clock.advance(120'000);
        EXPECT_EQ(s.conn(), r.want) << r.name;
        EXPECT_EQ(s.phase(), r.want == VpnConn::on ? ConnectPhase::on : ConnectPhase::off) << r.name;
        EXPECT_EQ(s.progressTimer(), 0u) << r.name;
        EXPECT_EQ(s.connectTimer(), 0u) << r.name;
        EXPECT_EQ(tunnel->running, r.want == VpnConn::on) << r.name;
        if (r.want == VpnConn::off) {
            EXPECT_EQ(clock.pendingTimers(), 0u) << r.name;
        }
        finish();
    }
}

}  // namespace
}  // namespace qx::test
