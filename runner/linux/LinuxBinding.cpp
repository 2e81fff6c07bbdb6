// The engine binding of the Linux stand-in. Its native plug-ins are the
// application's own Qt stand-ins, which the application registers itself.
#include "platform/ports/PluginRegistrar.h"
#include "runner/common/NativePlugins.h"
#include "runner/linux/QtUiEngine.h"

namespace qx::runner {

UiEngineApi& DefaultUiEngine() {
    static QtUiEngine engine;
    return engine;
}

namespace {
void RegisteredByTheApplication(UiPluginRegistrar*) {}
}  // namespace

// Every plug-in is there: the application registers its own stand-ins.
PluginRegistrationEntry NativePluginEntry(std::string_view name) {
    for (std::string_view known : plugin_names::kAll)
        if (known == name) return &RegisteredByTheApplication;
    return nullptr;
}

}  // namespace qx::runner
