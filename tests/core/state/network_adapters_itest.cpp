// The adapter list of this computer: loopback is listed with its address and
// never counts as a physical network.
#include "app/core/state/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qx::test {
namespace {

TEST(NetworkAdapters, ListsLoopbackWhichIsNotAPhysicalNetwork) {
    const std::vector<NetAdapter> cards = systemNetworkAdapters();
    const auto lo = std::find_if(cards.begin(), cards.end(), [](const NetAdapter& c) {
        return std::find(c.ipv4.begin(), c.ipv4.end(), "127.0.0.1") != c.ipv4.end();
    });
    ASSERT_NE(lo, cards.end());
    EXPECT_FALSE(lo->name.empty());
    EXPECT_FALSE(physicalNetFromCards({*lo}));
}

}  // namespace
}  // namespace qx::test
