#pragma once
// The logic of the boot view, free of widgets: the splash until the application
// state is ready and 1400 ms have passed, the desktop hooks, telemetry and the
// alive event, the network watch with its weak-network bar, the online steps
// (once per process), the lifecycle reactions and the first-screen rule. The
// view (BootApp) rebuilds on onChanged.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/telemetry/EventParams.h"
#include "app/core/telemetry/WinTelemetry.h"
#include "app/design/AppLifecycle.h"
#include "app/main/BootSession.h"
#include "app/main/FirstScreen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qx {

class BootTrace;
class WinDesktop;

struct BootDeps {
    static constexpr std::int64_t kSplashMinMs = 1'400;
    static constexpr std::int64_t kAliveEveryMs = 180'000;
    static constexpr std::int64_t kNetWatchMs = 20'000;

    Clock* clock = nullptr;  // nullptr: the process clock
    // AppState::boot and the session over it.
    std::function<Task<std::shared_ptr<BootSession>>()> boot;
    // The network probe (every address at once; any answer counts).
    std::function<Task<bool>()> probe;
    WinDesktop* desktop = nullptr;  // nullptr: WinDesktop::instance()
    BootTrace* trace = nullptr;     // nullptr: gBoot()
    // Defaults: WinTelemetry::instance().start, Analytics::event, logWeakNet, logWeakNetRecovered.
    std::function<void(WinTelemetry::Sender)> startTelemetry;
    std::function<void(const std::string&, const EventParams&)> event;
    std::function<void()> weakNetShown;
    std::function<void(const std::string&)> weakNetRecovered;
    // Pushes the page of that name on the application's navigator (the desktop's open-page hook).
    std::function<void(const std::string&)> pushPage;
    // Whether this build can update itself; without it a forced update would
    // lock the window, so it is never chosen. Unset: it can.
    std::function<bool()> canUpdate;
};

class BootController {
public:
    explicit BootController(BootDeps deps);
    ~BootController();  // disposal: the watch cancelled, the profile watch stopped, the hooks dropped
    BootController(const BootController&) = delete;
    BootController& operator=(const BootController&) = delete;

    // Starts the boot (not awaited). The view calls it once it is placed.
    void start();

    BootSession* session() const;
    bool ready() const { return session() != nullptr; }
    bool weak() const;
    bool retrying() const;
    bool onlineOnce() const;
    bool netWatchRunning() const;
    bool probing() const;
    FirstScreen firstScreen() const;

    // The weak-network bar's button.
    void retry();
    // The lifecycle as known when the view starts (no reactions), then each change.
    void setLifecycle(std::optional<Lifecycle> state);
    void onLifecycle(Lifecycle state);

    // The view's rebuild: after every change of the view state and every notification of the state.
    std::function<void()> onChanged;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace qx
