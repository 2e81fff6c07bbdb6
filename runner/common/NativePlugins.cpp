#include "runner/common/NativePlugins.h"

#include "platform/ports/PluginRegistrar.h"

namespace qx::runner {

std::optional<std::string_view> MissingNativePlugin() {
    for (std::string_view name : plugin_names::kAll)
        if (!NativePluginEntry(name)) return name;
    return std::nullopt;
}

std::string MissingPluginMessage(std::string_view pluginName) {
    return "Quorvex cannot start: the required plug-in \"" + std::string(pluginName) +
           "\" is missing. Reinstall Quorvex.";
}

void RegisterNativePlugins(UiEngine& engine) {
    for (std::string_view name : plugin_names::kAll) {
        UiPluginRegistrar* registrar = engine.GetRegistrarForPlugin(name);
        if (PluginRegistrationEntry entry = NativePluginEntry(name)) entry(registrar);
    }
}

}  // namespace qx::runner
