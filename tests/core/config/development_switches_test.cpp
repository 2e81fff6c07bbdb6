// Built twice, as the deployment test is (QX_DEVELOPMENT_BUILD 0 and 1): only a
// development build ends its run or prints its start-up marks because the
// environment says so.
#include "app/core/config/DevelopmentSwitches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using qx::DevelopmentSwitches;

namespace {

constexpr bool kDevelopment = QX_DEVELOPMENT_BUILD != 0;

class Switches : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("QX_EXIT_AFTER_MS");
        unsetenv("QX_BOOT_TRACE");
    }
    static void set(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
};

}  // namespace

TEST_F(Switches, EndingTheRunIsADevelopmentSwitch) {
    struct Row {
        const char* value;
        std::optional<int> ms;  // in a development build
    };
    const Row rows[] = {
        {"2500", 2500}, {"0", 0},          {nullptr, std::nullopt}, {"", std::nullopt},
        {"soon", std::nullopt},            {"-5", std::nullopt},    {"12ms", std::nullopt},
        {" 5", std::nullopt},              {"99999999999", std::nullopt},
    };
    for (const Row& r : rows) {
        set("QX_EXIT_AFTER_MS", r.value);
        const auto want = kDevelopment ? r.ms : std::nullopt;
        EXPECT_EQ(DevelopmentSwitches::fromEnvironment().exitAfterMs, want) << (r.value ? r.value : "(unset)");
    }
}

TEST_F(Switches, PrintingTheStartUpIsADevelopmentSwitch) {
    struct Row {
        const char* value;
        bool on;  // in a development build
    };
    const Row rows[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}, {nullptr, false}};
    for (const Row& r : rows) {
        set("QX_BOOT_TRACE", r.value);
        EXPECT_EQ(DevelopmentSwitches::fromEnvironment().bootTrace, kDevelopment && r.on)
            << (r.value ? r.value : "(unset)");
    }
}
