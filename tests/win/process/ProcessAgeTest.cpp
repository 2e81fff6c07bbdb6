// The process's age from its creation time: never negative, not going back, and
// as young as this test program (started moments ago).
#include "platform/win/process/ProcessAge.h"

#include <gtest/gtest.h>

TEST(ProcessAge, FromTheCreationTime) {
    const std::int64_t first = qx::win::processAgeMs();
    ASSERT_GE(first, 0);
    EXPECT_LT(first, 120'000) << "this program started just now";
    EXPECT_GE(qx::win::processAgeMs(), first);
}
