// The server switch on the timeline: a stall or a deadline moves an automatic
// connection once to the next server of the best list.
#include "app/core/i18n/Translate.h"
#include "tests/core/state/ConnectTimeline.h"

namespace qx::test {
namespace {

using SwitchTest = ConnectTimeline;

std::vector<std::string> registeredIds(const FakeBackend& b) {
    std::vector<std::string> out;
    for (const auto& c : b.calls())
        if (c.method == "registerDevice") {
            // proto|key|server|prefetch
            const auto first = c.args.find('|');
            const auto second = c.args.find('|', first + 1);
            const auto third = c.args.find('|', second + 1);
            out.push_back(c.args.substr(second + 1, third - second - 1));
        }
    return out;
}

TEST_F(SwitchTest, StalledAutomaticConnectionSwitchesOnceAndKeepsTheSession) {
    AppState& s = ready();
    tunnel->connectOutcome = TunnelStage::disconnected;
    tunnel->outcomeDelayMs = 45'000;  // A shows no life for 45 s
    press();
    ASSERT_TRUE(clock.advanceUntil([&] { return tunnelConnects() == 1; }, 5'000));
    const auto sessionStart = s.sessionStart();
    const int g = s.gen();
    tunnel->connectOutcome = TunnelStage::connected;
    tunnel->outcomeDelayMs = 1'000;
    clock.advance(46'600);  // drop at 45 s, retry due at 46.5 s: stalled
    EXPECT_EQ(events("server_switch"), 1);
    EXPECT_EQ(s.setupText(), std::string(tr("switching_server")));
    EXPECT_EQ(s.switchCount(), 1);
    EXPECT_GT(s.gen(), g);
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(s.server()->id, B.id);
    EXPECT_EQ(registeredIds(*backend), (std::vector<std::string>{A.id, B.id}));
    EXPECT_EQ(s.sessionStart(), sessionStart);
    EXPECT_EQ(s.triedIds(), std::set<std::string>{A.id});
    const auto* sw = telemetry->last("server_switch");
    EXPECT_EQ(sw->params["from"], A.ipAddress);
    EXPECT_EQ(sw->params["to"], B.ipAddress);
    EXPECT_EQ(sw->params["reason"], "timeout");
    EXPECT_EQ(sw->params["sv"], "aaa001");
    EXPECT_EQ(sw->params["sv2"], "bbb002");
    EXPECT_EQ(sw->params["t"], 46);
    EXPECT_EQ(sw->params["b2"], 0);
    EXPECT_EQ(sw->params["cv"], 1);  // C is still left
    const auto* ok = telemetry->last("vpn_connected");
    EXPECT_EQ(ok->params["sw"], 1);
    EXPECT_EQ(ok->params["retry"], 1);
}

TEST_F(SwitchTest, SecondStallDoesNotSwitchAgainAndTheSwitchDeadlineIs25s) {
    AppState& s = ready();
    tunnel->connectOutcome = TunnelStage::disconnected;
    tunnel->outcomeDelayMs = 45'000;
    press(46'600);
    ASSERT_EQ(events("server_switch"), 1);
    clock.advanceUntil([&] { return tunnelConnects() == 2; }, 10'000);
    ASSERT_TRUE(s.attempt().deadline);
    const std::int64_t switchedAt = *s.attempt().tunnelCallAt;
    EXPECT_NEAR(static_cast<double>(*s.attempt().deadline - switchedAt), 25'000.0, 100.0);
    ASSERT_TRUE(until(VpnConn::off, 120'000));
    EXPECT_EQ(events("server_switch"), 1);
    EXPECT_EQ(s.error(), std::string(tr("err_server_no_resp")));
    EXPECT_EQ(telemetry->last("vpn_connect_failed")->params["sw"], 1);
}

TEST_F(SwitchTest, DeadlineSwitchesWhenTheTunnelKeepsDropping) {
    AppState& s = ready();
    tunnel->connectOutcome = TunnelStage::disconnected;  // drops at once, never stalls
    press(39'000);
    EXPECT_EQ(events("server_switch"), 0);
    EXPECT_EQ(registrations(), 1);
    ASSERT_TRUE(clock.advanceUntil([&] { return events("server_switch") == 1; }, 5'000));
    tunnel->connectOutcome = TunnelStage::connected;
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(events("server_switch"), 1);
    EXPECT_EQ(s.server()->id, B.id);
}

TEST_F(SwitchTest, ConditionsThatKeepTheServer) {
    const char* names[] = {"manual choice", "per-app routing", "only a blocked server left"};
    for (int i = 0; i < 3; ++i) {
        const char* name = names[i];
        AppState& s = ready();
        if (i == 0) s.selectLocation(A);
        if (i == 1) {
            AppStateTestAccess::perApp(s) = true;
            AppStateTestAccess::perAppExes(s) = {"app.exe"};
        }
        if (i == 2) {
            // The branded protocol never falls back to a server blocked here.
            ServerModel b = B;
            b.blockedHere = true;
            backend->bestServers = {A, b};
        }
        tunnel->connectOutcome = TunnelStage::disconnected;
        tunnel->outcomeDelayMs = 45'000;
        press();
        ASSERT_TRUE(until(VpnConn::off, 120'000)) << name;
        EXPECT_EQ(events("server_switch"), 0) << name;
        EXPECT_EQ(registrations(), 1) << name;
        finish();
    }
}

}  // namespace
}  // namespace qx::test
