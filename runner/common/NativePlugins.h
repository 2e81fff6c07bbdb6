#pragma once
// Registration of the native plug-ins with a freshly made engine. Every plug-in
// is required: the program does not start without all of them.
#include <optional>
#include <string>
#include <string_view>

#include "runner/common/UiEngine.h"

namespace qx::runner {

using PluginRegistrationEntry = void (*)(UiPluginRegistrar* registrar);

// The registration entry of a plug-in by its registration name, or nullptr;
// defined by the binding this program is linked with.
PluginRegistrationEntry NativePluginEntry(std::string_view pluginName);

// The first plug-in of qx::plugin_names::kAll this program has no entry for.
std::optional<std::string_view> MissingNativePlugin();
// What the person is told when a plug-in is missing.
std::string MissingPluginMessage(std::string_view pluginName);

// Asks the engine for each plug-in's registrar and calls its entry, in the
// fixed order of qx::plugin_names::kAll. Check MissingNativePlugin() first.
void RegisterNativePlugins(UiEngine& engine);

}  // namespace qx::runner
