#pragma once
// Registration of the native plug-ins with a freshly made engine.
#include <string_view>

#include "runner/common/UiEngine.h"

namespace qx::runner {

using PluginRegistrationEntry = void (*)(UiPluginRegistrar* registrar);

// The registration entry of a plug-in by its registration name, or nullptr;
// defined by the binding this program is linked with.
PluginRegistrationEntry NativePluginEntry(std::string_view pluginName);

// Asks the engine for each plug-in's registrar and calls its entry, in the
// fixed order of qx::plugin_names::kAll.
void RegisterNativePlugins(UiEngine& engine);

}  // namespace qx::runner
