#pragma once
// The Windows registration's table: every part the application looks up, made
// from the Win32 pieces behind the seams the Qt-side adapters have. The native
// build fills WinSystem from platform/win (PlatformWin.cpp); the registration
// test here fills it with scripted pieces and enumerates what comes out.
#include "app/PlatformParts.h"
#include "platform/win/desktop/DesktopOps.h"
#include "platform/win/process/ProcessLauncher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

// The pieces that call Win32 themselves. Lives as long as the parts made from it.
struct WinSystem {
    std::unique_ptr<win::WindowOps> window;  // the runner's window; null when it is not there
    std::unique_ptr<win::TrayOps> tray;      // its notification-area icon
    std::function<std::vector<win::MonitorInfo>()> listMonitors;
    std::function<bool()> trayIconExists;
    win::ProcessLauncher* launcher = nullptr;
    win::PostToLoop post;  // to the UI thread's event loop
    std::shared_ptr<SecureStorage> secureStorage;    // the DPAPI-sealed store
    std::shared_ptr<DeviceInfoService> deviceInfo;   // the computer name
    std::shared_ptr<FileOpener> fileOpener;          // the shell's default verb
    std::shared_ptr<DownloadMark> downloadMark;      // the Zone.Identifier stream
    std::shared_ptr<Announcer> announcer;            // UI Automation notifications
    std::function<std::int64_t()> processAgeMs;
    std::string moduleFolder;  // where app.so lies, and the web engine's library beside it
};

PlatformParts windowsParts(WinSystem& system);

}  // namespace qx
