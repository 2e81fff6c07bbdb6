// The engine binding of the Linux stand-in. Its native plug-ins are the
// application's own Qt stand-ins, which the application registers itself.
#include "runner/common/NativePlugins.h"
#include "runner/linux/QtUiEngine.h"

namespace qx::runner {

UiEngineApi& DefaultUiEngine() {
    static QtUiEngine engine;
    return engine;
}

PluginRegistrationEntry NativePluginEntry(std::string_view) { return nullptr; }

}  // namespace qx::runner
