#pragma once
// What the application looks up from its platform, in one list: every plug-in
// by its registration name with the port it must be, and every service. Both
// platforms' registrations fill a PlatformParts and install it through here, so
// a piece one platform lacks is a missing part that the registration tests name.
#include "app/PlatformServices.h"
#include "platform/ports/Announcer.h"
#include "platform/ports/Clipboard.h"
#include "platform/ports/DisplayList.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/ports/SecureStorage.h"
#include "platform/ports/Tray.h"
#include "platform/ports/UrlLauncher.h"
#include "platform/ports/WebView.h"
#include "platform/ports/WindowManager.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct PlatformParts {
    // Plug-ins.
    std::shared_ptr<SecureStorage> secureStorage;
    std::shared_ptr<WebView> webView;
    std::shared_ptr<Clipboard> clipboard;  // text and images
    std::shared_ptr<DisplayList> displayList;
    std::shared_ptr<Tray> tray;
    std::shared_ptr<UrlLauncher> urlLauncher;
    std::shared_ptr<WindowManager> windowManager;
    // Services.
    std::shared_ptr<ProcessRunner> processRunner;
    std::shared_ptr<DeviceInfoService> deviceInfo;
    std::shared_ptr<FileOpener> fileOpener;
    std::shared_ptr<DownloadMark> downloadMark;
    std::shared_ptr<Announcer> announcer;  // what a screen reader hears of changes
    std::function<bool()> trayIconExists;
    std::function<std::int64_t()> processAgeMs;
    std::function<void()> quitOnTermSignal;
    std::function<void()> boundHeap;
};

// One plug-in the application looks up: every name of plugin_names::kAll, in that order.
struct PluginSlot {
    std::string_view name;
    // The platform's part under that name; null for a plug-in that the
    // application registers (or stands in for) itself on every platform.
    std::shared_ptr<Plugin> (*part)(const PlatformParts&);
    // Whether the registrar holds a plug-in of the right port under the name.
    bool (*registered)(const PluginRegistrar&);
};
std::span<const PluginSlot> pluginSlots();

// One service of PlatformParts, by a name for messages.
struct ServiceSlot {
    std::string_view name;
    bool (*present)(const PlatformParts&);
};
std::span<const ServiceSlot> serviceSlots();

// The names of the plug-ins and services that parts lacks.
std::vector<std::string> missingParts(const PlatformParts& parts);

// Adds each plug-in of parts that no native side registered before.
void registerPlugins(PluginRegistrar& registrar, const PlatformParts& parts);
// The services of parts (which must outlive them); raises naming a missing one.
PlatformServices servicesOf(const PlatformParts& parts);

}  // namespace qx
