// Windows: the DPAPI-sealed store, the computer name, the Win32 launcher and the shell's file opener.
#include "app/PlatformServices.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "platform/win/shell/WinFileOpener.h"
#include "platform/win/store/WinDeviceInfo.h"
#include "platform/win/store/WinSecureStorage.h"

#include <memory>

namespace qx {

PlatformServices& platformServices() {
    static PlatformServices* services = [] {
        auto& registrar = PluginRegistrar::instance();
        if (!registrar.has(plugin_names::kSecureStorage))
            registrar.add(plugin_names::kSecureStorage, std::make_shared<WinSecureStorage>());
        static win::Win32Launcher launcher;
        static WinProcessRunner runner(launcher, WinProcessRunner::loopPoster());
        static WinDeviceInfo deviceInfo;
        static WinFileOpener fileOpener(WinProcessRunner::loopPoster());
        return new PlatformServices{runner, deviceInfo, fileOpener};
    }();
    return *services;
}

}  // namespace qx
