#pragma once
// The Win32 window and tray icon of the runner's top-level window in this process
// (found by its class and title), for the desktop ports. Empty when it is not there.
#include "platform/win/desktop/DesktopOps.h"

#include <memory>

namespace qx::win {

struct RunnerDesktop {
    std::unique_ptr<WindowOps> window;
    std::unique_ptr<TrayOps> tray;
};

RunnerDesktop attachRunnerDesktop();

}  // namespace qx::win
