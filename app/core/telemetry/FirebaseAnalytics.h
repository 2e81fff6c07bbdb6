#pragma once
// The Firebase Analytics interface as the analytics front uses it. Its calls are
// fire-and-forget; their errors never reach the callers of Analytics.
#include "base/async/Task.h"
#include "app/core/telemetry/EventParams.h"

#include <string>

namespace qx {

class FirebaseAnalyticsPort {
public:
    virtual ~FirebaseAnalyticsPort() = default;
    virtual Task<void> logEvent(std::string name, EventParams params) = 0;
    virtual Task<void> logScreenView(std::string screenName, std::string screenClass) = 0;
    virtual Task<void> logLogin(std::string method) = 0;
    virtual Task<void> setUserProperty(std::string name, std::string value) = 0;
};

// This desktop build has no Firebase Analytics SDK: every call reports that.
class UnavailableFirebaseAnalytics final : public FirebaseAnalyticsPort {
public:
    Task<void> logEvent(std::string name, EventParams params) override;
    Task<void> logScreenView(std::string screenName, std::string screenClass) override;
    Task<void> logLogin(std::string method) override;
    Task<void> setUserProperty(std::string name, std::string value) override;
};

}  // namespace qx
