// The system locale name on Windows: the user's locale as plain ASCII.
#include "app/core/i18n/DeviceLang.h"

#include <gtest/gtest.h>

TEST(WinSystemLocale, IsAnAsciiLocaleName) {
    const std::string name = qx::systemLocaleName();
    ASSERT_FALSE(name.empty());
    for (char c : name) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << name;
    EXPECT_NE(name.find('-'), std::string::npos) << name;  // "en-US", "vi-VN"
}
