#include "platform/win/desktop/RunnerDesktop.h"

#include "platform/win/desktop/TrayIconCheck.h"
#include "platform/win/desktop/Win32Tray.h"
#include "platform/win/desktop/Win32WindowControl.h"

namespace qx::win {

RunnerDesktop attachRunnerDesktop() {
    RunnerDesktop d;
    // This process's own window only: a start with "--remove-autostart" passes
    // no single-instance guard, so the same class and title may be a running program's.
    HWND window = static_cast<HWND>(ownWindow(L"UI_RUNNER_WIN32_WINDOW", L"Quorvex"));
    if (!window) return d;
    d.window = std::make_unique<Win32WindowControl>(window);
    d.tray = std::make_unique<Win32Tray>(window);
    return d;
}

}  // namespace qx::win
