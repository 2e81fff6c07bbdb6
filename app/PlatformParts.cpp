#include "app/PlatformParts.h"

#include "platform/ports/FirebaseCore.h"
#include "platform/ports/WireGuardPlugin.h"

#include <array>
#include <stdexcept>

namespace qx {

namespace {

namespace names = plugin_names;

template <typename Port, const std::string_view& Name>
bool holds(const PluginRegistrar& registrar) {
    return registrar.find<Port>(Name) != nullptr;
}

template <typename Port, const std::string_view& Name, std::shared_ptr<Port> PlatformParts::*Member>
constexpr PluginSlot platformPlugin() {
    return {Name, [](const PlatformParts& p) -> std::shared_ptr<Plugin> { return p.*Member; }, &holds<Port, Name>};
}

template <typename Port, const std::string_view& Name>
constexpr PluginSlot applicationPlugin() {
    return {Name, nullptr, &holds<Port, Name>};
}

// Firebase has no native side in this build (the entry stands in with a layer
// that reports "unavailable"); VpnTunnel registers the WireGuard plug-in's channel.
constexpr std::array<PluginSlot, 9> kPlugins = {
    applicationPlugin<FirebaseCore, names::kFirebaseCore>(),
    platformPlugin<WebView, names::kWebView, &PlatformParts::webView>(),
    platformPlugin<SecureStorage, names::kSecureStorage, &PlatformParts::secureStorage>(),
    platformPlugin<Clipboard, names::kClipboardImage, &PlatformParts::clipboard>(),
    platformPlugin<DisplayList, names::kDisplayList, &PlatformParts::displayList>(),
    platformPlugin<Tray, names::kTray, &PlatformParts::tray>(),
    platformPlugin<UrlLauncher, names::kUrlLauncher, &PlatformParts::urlLauncher>(),
    platformPlugin<WindowManager, names::kWindowManager, &PlatformParts::windowManager>(),
    applicationPlugin<WireGuardPlugin, names::kWireGuard>(),
};
static_assert(kPlugins.size() == std::size(names::kAll));

constexpr std::array<ServiceSlot, 9> kServices = {{
    {"process_runner", [](const PlatformParts& p) { return p.processRunner != nullptr; }},
    {"device_info", [](const PlatformParts& p) { return p.deviceInfo != nullptr; }},
    {"file_opener", [](const PlatformParts& p) { return p.fileOpener != nullptr; }},
    {"download_mark", [](const PlatformParts& p) { return p.downloadMark != nullptr; }},
    {"announcer", [](const PlatformParts& p) { return p.announcer != nullptr; }},
    {"tray_icon_check", [](const PlatformParts& p) { return static_cast<bool>(p.trayIconExists); }},
    {"process_age", [](const PlatformParts& p) { return static_cast<bool>(p.processAgeMs); }},
    {"term_signal", [](const PlatformParts& p) { return static_cast<bool>(p.quitOnTermSignal); }},
    {"heap_bounds", [](const PlatformParts& p) { return static_cast<bool>(p.boundHeap); }},
}};

}  // namespace

std::span<const PluginSlot> pluginSlots() { return kPlugins; }
std::span<const ServiceSlot> serviceSlots() { return kServices; }

std::vector<std::string> missingParts(const PlatformParts& parts) {
    std::vector<std::string> missing;
    for (const PluginSlot& slot : kPlugins)
        if (slot.part && !slot.part(parts)) missing.emplace_back(slot.name);
    for (const ServiceSlot& slot : kServices)
        if (!slot.present(parts)) missing.emplace_back(slot.name);
    return missing;
}

void registerPlugins(PluginRegistrar& registrar, const PlatformParts& parts) {
    for (const PluginSlot& slot : kPlugins) {
        if (!slot.part || registrar.has(slot.name)) continue;
        if (std::shared_ptr<Plugin> plugin = slot.part(parts)) registrar.add(slot.name, std::move(plugin));
    }
}

PlatformServices servicesOf(const PlatformParts& parts) {
    for (const ServiceSlot& slot : kServices)
        if (!slot.present(parts)) throw std::logic_error("the platform has no " + std::string(slot.name));
    return PlatformServices{*parts.processRunner, *parts.deviceInfo,   *parts.fileOpener,       *parts.downloadMark,
                            *parts.announcer,     parts.trayIconExists, parts.processAgeMs, parts.quitOnTermSignal,
                            parts.boundHeap};
}

}  // namespace qx
