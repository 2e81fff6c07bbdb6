#include "runner/common/NativePlugins.h"

#include "platform/ports/PluginRegistrar.h"

namespace qx::runner {

void RegisterNativePlugins(UiEngine& engine) {
    for (std::string_view name : plugin_names::kAll) {
        UiPluginRegistrar* registrar = engine.GetRegistrarForPlugin(name);
        if (PluginRegistrationEntry entry = NativePluginEntry(name)) entry(registrar);
    }
}

}  // namespace qx::runner
