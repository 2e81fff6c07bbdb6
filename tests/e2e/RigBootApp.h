#pragma once
// The program's boot view over a prepared rig, as the end-to-end tests and the
// rest benchmark start it: the real boot and network probe, the given desktop,
// no telemetry upload, shown at the window's size.
#include "app/core/desktop/WinDesktop.h"
#include "app/main/AppWiring.h"
#include "app/main/BootApp.h"
#include "app/main/BootController.h"
#include "app/main/NetProbe.h"

#include <memory>

namespace qx::e2e {

// shown false: made as at a hidden start (started at logon), never shown.
inline std::unique_ptr<BootApp> showBootApp(const AppDeps& deps, WinDesktop& desktop, bool shown = true) {
    BootDeps boot;
    boot.boot = [deps] { return bootSession(deps); };
    boot.probe = [] { return anyAnswers(netProbeAddresses(), qtNetPing(Clock::instance())); };
    boot.desktop = &desktop;
    boot.startTelemetry = [](WinTelemetry::Sender) {};
    auto app = std::make_unique<BootApp>(boot, appScreens(nullptr));
    app->resize(440, 820);
    if (shown) app->show();
    return app;
}

}  // namespace qx::e2e
