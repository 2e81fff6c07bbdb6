#pragma once
// The front for usage events: to Firebase Analytics when it was enabled, and
// always to the own telemetry queue. Screen views go to Firebase only. Every call
// returns at once.
#include "app/core/telemetry/EventParams.h"
#include "app/core/telemetry/FirebaseAnalytics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qx {

// Reports the screens the navigator shows as Firebase screen views.
class ScreenViewObserver {
public:
    void didShow(const std::string& routeName);
};

class Analytics {
public:
    static constexpr const char* platform = "windows";

    // Called after Firebase started; nullptr leaves Firebase absent.
    static void enable(std::shared_ptr<FirebaseAnalyticsPort> firebase);
    static FirebaseAnalyticsPort* firebase();
    static ScreenViewObserver* observer();

    static void event(const std::string& name, const EventParams& params = EventParams::object());
    static void logScreen(const std::string& name);
    static void logLogin(const std::string& method);
    static void logConnectTap(const std::string& src);
    static void logConnecting();
    static void logConnect(const std::string& country, const EventParams& metrics);
    static void logConnectFailed(const std::string& reason, const EventParams& extra);
    static void logDisconnect(const EventParams& seconds, const EventParams& esc, const EventParams& extra,
                              const EventParams& sv);
    static void logServerSwitch(const EventParams& from, const EventParams& to, const EventParams& reason,
                                const EventParams& sv, const EventParams& sv2, const EventParams& nk,
                                const EventParams& t, const EventParams& extra);
    static void logServerSelect(const std::string& country);
    static void logWeakNet();
    static void logWeakNetRecovered(const std::string& how);
    static void logAccountDelete();
};

// `ms` from start to now when start is known and the time lies in 0..180,000 ms;
// `retry` 1 or 0.
EventParams connectMetrics(std::int64_t nowMs, bool retry, std::optional<std::int64_t> startMs);

}  // namespace qx
