#pragma once
// Firebase Analytics as the tests see it: the screen views it was handed, in order.
#include "app/core/telemetry/FirebaseAnalytics.h"

#include <string>
#include <vector>

namespace qx::sim {

class RecordingScreenViews final : public FirebaseAnalyticsPort {
public:
    std::vector<std::string> screens;
    Task<void> logEvent(std::string, EventParams) override { co_return; }
    Task<void> logScreenView(std::string name, std::string) override {
        screens.push_back(name);
        co_return;
    }
    Task<void> logLogin(std::string) override { co_return; }
    Task<void> setUserProperty(std::string, std::string) override { co_return; }
};

}  // namespace qx::sim
