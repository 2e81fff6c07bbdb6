// The checked subtraction at and around the int64 limits, where a wrong bound
// either lets an overflow through or refuses a difference that fits.
#include "base/numeric/CheckedSub.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using qx::checkedSub;
using qx::saturatingSub;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct Row {
    std::int64_t a, b;
    std::optional<std::int64_t> difference;  // nullopt: does not fit
    std::int64_t saturated;
};

TEST(CheckedSub, AtTheLimits) {
    const Row rows[] = {
        {0, 0, 0, 0},
        {5, 7, -2, -2},
        {kMax, 0, kMax, kMax},
        {kMin, 0, kMin, kMin},
        {kMax, kMax, 0, 0},
        {kMin, kMin, 0, 0},
        {kMax, -1, std::nullopt, kMax},
        {kMax - 1, -1, kMax, kMax},
        {kMin, 1, std::nullopt, kMin},
        {kMin + 1, 1, kMin, kMin},
        {-1, kMax, kMin, kMin},
        {-2, kMax, std::nullopt, kMin},
        {0, kMin, std::nullopt, kMax},  // -kMin is one more than kMax
        {-1, kMin, kMax, kMax},
        {kMax, kMin, std::nullopt, kMax},
        {kMin, kMax, std::nullopt, kMin},
        {0, kMax, -kMax, -kMax},
        {kMin, -1, kMin + 1, kMin + 1},
        // Milliseconds since 1970 against a date far out of range, as a server may send.
        {1'767'225'600'000, kMin, std::nullopt, kMax},
        {1'767'225'600'000, kMax, 1'767'225'600'000 - kMax, 1'767'225'600'000 - kMax},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(checkedSub(r.a, r.b), r.difference) << r.a << " - " << r.b;
        EXPECT_EQ(saturatingSub(r.a, r.b), r.saturated) << r.a << " - " << r.b;
    }
}

// Usable where a constant is needed.
static_assert(checkedSub(kMin, 1) == std::nullopt);
static_assert(saturatingSub(kMax, kMin) == kMax);

}  // namespace
