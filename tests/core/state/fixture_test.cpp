#include "tests/core/state/AppStateFixture.h"

namespace qx::test {
namespace {

using FixtureTest = AppStateFixture;

// The bench itself: a state made on the fakes notifies, and fake stages arrive queued.
TEST_F(FixtureTest, MakesStateAndDeliversStagesQueued) {
    AppState& s = make();
    ASSERT_NE(backend, nullptr);
    ASSERT_NE(tunnel, nullptr);
    std::vector<TunnelStage> heard;
    tunnel->stage().connect([&](TunnelStage st) { heard.push_back(st); });
    tunnel->emitStage(TunnelStage::connected);
    EXPECT_TRUE(heard.empty());
    clock.runPending();
    EXPECT_EQ(heard, std::vector<TunnelStage>{TunnelStage::connected});
    s.notify();
    EXPECT_EQ(notifications, 1);
}

}  // namespace
}  // namespace qx::test
