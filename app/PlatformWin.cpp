// Windows: the DPAPI-sealed store, the computer name, the Win32 launcher, the
// shell's file opener, and the runner window's frame, the monitors and the tray
// icon in Win32.
#include "app/PlatformServices.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/win/desktop/RunnerDesktop.h"
#include "platform/win/desktop/TrayIconCheck.h"
#include "platform/win/desktop/Win32Displays.h"
#include "platform/win/desktop/WinDesktopPorts.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "platform/win/shell/WinFileOpener.h"
#include "platform/win/store/WinDeviceInfo.h"
#include "platform/win/store/WinSecureStorage.h"

#include <memory>

namespace qx {

namespace {
void registerDesktop(PluginRegistrar& registrar) {
    static win::RunnerDesktop runner = win::attachRunnerDesktop();  // lives as long as the process
    if (runner.window && !registrar.has(plugin_names::kWindowManager))
        registrar.add(plugin_names::kWindowManager, std::make_shared<WinWindowManager>(*runner.window));
    if (runner.tray && !registrar.has(plugin_names::kTray))
        registrar.add(plugin_names::kTray, std::make_shared<WinTray>(*runner.tray));
    if (!registrar.has(plugin_names::kDisplayList))
        registrar.add(plugin_names::kDisplayList, std::make_shared<WinDisplayList>([] { return win::listMonitors(); }));
}
}  // namespace

PlatformServices& platformServices() {
    static PlatformServices* services = [] {
        auto& registrar = PluginRegistrar::instance();
        if (!registrar.has(plugin_names::kSecureStorage))
            registrar.add(plugin_names::kSecureStorage, std::make_shared<WinSecureStorage>());
        registerDesktop(registrar);
        static win::Win32Launcher launcher;
        static WinProcessRunner runner(launcher, WinProcessRunner::loopPoster());
        static WinDeviceInfo deviceInfo;
        static WinFileOpener fileOpener(WinProcessRunner::loopPoster());
        auto* made = new PlatformServices{runner, deviceInfo, fileOpener};
        made->trayIconExists = [] { return win::trayIconExists(); };
        return made;
    }();
    return *services;
}

}  // namespace qx
