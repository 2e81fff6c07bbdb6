// The real modules behind the start-up ports: without a Firebase SDK in the
// build, nothing behaves as if Firebase Analytics were there.
#include "app/core/startup/Bindings.h"
#include "app/core/telemetry/Analytics.h"
#include "app/core/telemetry/WinTelemetry.h"

#include <gtest/gtest.h>

namespace {

TEST(AnalyticsBinding, WithoutFirebaseTheFrontStaysWithoutIt) {
    auto& own = qx::WinTelemetry::instance();
    own.setEnabled(true);
    qx::AnalyticsBinding analytics;
    analytics.enable();
    EXPECT_EQ(qx::Analytics::firebase(), nullptr);
    EXPECT_EQ(qx::Analytics::observer(), nullptr) << "no screen views for a Firebase that is not there";
    EXPECT_FALSE(analytics.hasFirebase());
    // The own telemetry queue still gets every event.
    const auto before = own.queueSize();
    analytics.event("app_open", qx::StartupParams::object());
    analytics.firebaseEvent("first_open", qx::StartupParams());
    EXPECT_EQ(own.queueSize(), before + 1);
    qx::Analytics::enable(nullptr);
    own.setEnabled(false);
}

}  // namespace
