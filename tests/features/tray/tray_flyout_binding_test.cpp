// The flyout's binding over a real application state in virtual time: its
// "optimal" choice while connected waits for the best server, and a request the
// person made meanwhile is the one that stands.
#include "app/features/tray/TrayFlyoutActions.h"
#include "tests/core/state/ConnectTimeline.h"

#include <functional>

namespace qx::test {
namespace {

using FlyoutBindingTest = ConnectTimeline;

TEST_F(FlyoutBindingTest, OptimalWhileConnectedDropsItsChoiceWhenANewerRequestCameMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(AppState&, FlyoutBinding&)> meanwhile;
        VpnConn want;
        std::optional<std::string> server;  // none: the automatic choice, nothing connected
        int tunnelStarts;
    };
    const std::vector<Case> cases = {
        {"power pressed: disconnect", [](AppState&, FlyoutBinding& b) { spawn(b.toggle("tray_flyout")); },
         VpnConn::off, std::nullopt, 1},
        {"another server picked",
         [this](AppState&, FlyoutBinding& b) {
             b.selectLocation(B);
             spawn(b.connectTo(B));
         },
         VpnConn::on, B.id, 2},
        // Nothing newer: the best server is connected.
        {"nothing", [](AppState&, FlyoutBinding&) {}, VpnConn::on, A.id, 2},
    };
    for (const Case& c : cases) {
        AppState& s = ready();
        connectNow();
        FlyoutBinding b = flyoutBinding(s);
        backend->holdOn("getBestServers");
        b.setAutoOptimal();
        auto optimal = start(b.connectBest());
        clock.advance(100);
        c.meanwhile(s, b);
        clock.advance(200);  // the choice answers while the newer request still runs
        backend->answerNormally("getBestServers");
        clock.advance(60'000);
        EXPECT_TRUE(optimal.isReady()) << c.name;
        EXPECT_EQ(s.conn(), c.want) << c.name;
        EXPECT_EQ(s.server() ? std::optional<std::string>(s.server()->id) : std::nullopt, c.server) << c.name;
        EXPECT_EQ(tunnelConnects(), c.tunnelStarts) << c.name;
        EXPECT_EQ(tunnel->running, c.want == VpnConn::on) << c.name;
        if (c.want == VpnConn::off) {
            EXPECT_EQ(backend->count("revokeDevice"), 1) << c.name;
        }
        finish();
    }
}

}  // namespace
}  // namespace qx::test
