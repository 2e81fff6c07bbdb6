// Linux (where this is developed and tested): the sealed file store, Qt's host
// name, QProcess, Qt's clipboard, the desktop's URL handlers for opening files
// and Qt WebEngine as the web view (its library is loaded only when the browser
// first opens).
#include "app/PlatformServices.h"
#include "platform/linux/LazyWebView.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtFileOpener.h"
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
        if (!registrar.has(plugin_names::kWebView)) registrar.add(plugin_names::kWebView, std::make_shared<LazyWebView>());
        if (!registrar.has(plugin_names::kClipboardImage))
            registrar.add(plugin_names::kClipboardImage, std::make_shared<QtClipboard>());
        static QtProcessRunner runner;
        static QtDeviceInfo deviceInfo;
        static QtFileOpener fileOpener;
        return new PlatformServices{runner, deviceInfo, fileOpener};
    }();
    return *services;
}

}  // namespace qx
