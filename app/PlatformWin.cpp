// Windows: the Win32 pieces of the registration (the DPAPI-sealed store, the
// computer name, the launcher, the shell's file opener, the Zone.Identifier
// stream of downloads, the runner window's frame, the monitors, the tray icon
// and its check, the process's creation time), handed to the one table that
// makes every part (WindowsParts.cpp).
#include "app/PlatformParts.h"
#include "app/PlatformServices.h"
#include "app/WindowsParts.h"
#include "platform/win/common/ModuleFolder.h"
#include "platform/win/desktop/RunnerDesktop.h"
#include "platform/win/desktop/TrayIconCheck.h"
#include "platform/win/desktop/Win32Displays.h"
#include "platform/win/process/ProcessAge.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "platform/win/shell/WinFileOpener.h"
#include "platform/win/shell/ZoneMark.h"
#include "platform/win/store/WinDeviceInfo.h"
#include "platform/win/store/WinSecureStorage.h"

#include <memory>

namespace qx {

namespace {
WinSystem win32System() {
    static win::Win32Launcher launcher;
    WinSystem s;
    win::RunnerDesktop runner = win::attachRunnerDesktop();
    s.window = std::move(runner.window);
    s.tray = std::move(runner.tray);
    s.listMonitors = [] { return win::listMonitors(); };
    s.trayIconExists = [] { return win::trayIconExists(); };
    s.launcher = &launcher;
    s.post = WinProcessRunner::loopPoster();
    s.secureStorage = std::make_shared<WinSecureStorage>();
    s.deviceInfo = std::make_shared<WinDeviceInfo>();
    s.fileOpener = std::make_shared<WinFileOpener>(s.post);
    s.downloadMark = std::make_shared<win::WinDownloadMark>();
    s.processAgeMs = [] { return win::processAgeMs(); };
    s.moduleFolder = win::moduleFolderOf(reinterpret_cast<const void*>(&platformServices));
    return s;
}
}  // namespace

PlatformServices& platformServices() {
    static PlatformServices* services = [] {
        static WinSystem* system = new WinSystem(win32System());  // lives as long as the process
        static PlatformParts* parts = new PlatformParts(windowsParts(*system));
        registerPlugins(PluginRegistrar::instance(), *parts);
        return new PlatformServices(servicesOf(*parts));
    }();
    return *services;
}

}  // namespace qx
