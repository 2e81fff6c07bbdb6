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

}  // namespace
}  // namespace qx::test
