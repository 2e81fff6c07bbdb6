// Linux (where this is developed and tested): the sealed file store, Qt's host
// name and QProcess.
#include "app/PlatformServices.h"
#include "platform/linux/QtProcessRunner.h"
#include "platform/linux/store/LinuxSecureStorage.h"
#include "platform/linux/store/QtDeviceInfo.h"
#include "platform/ports/PluginRegistrar.h"

#include <memory>

namespace qx {

PlatformServices& platformServices() {
    static PlatformServices* services = [] {
        auto& registrar = PluginRegistrar::instance();
        if (!registrar.has(plugin_names::kSecureStorage))
            registrar.add(plugin_names::kSecureStorage,
                          std::make_shared<LinuxSecureStorage>(LinuxSecureStorage::defaultFolder()));
        static QtProcessRunner runner;
        static QtDeviceInfo deviceInfo;
        return new PlatformServices{runner, deviceInfo};
    }();
    return *services;
}

}  // namespace qx
