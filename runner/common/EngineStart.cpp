#include "runner/common/EngineStart.h"

#include "runner/common/NativePlugins.h"

namespace qx::runner {

bool StartEngineView(UiEngineApi& api, const EngineProject& project, int width, int height, bool startHidden,
                     const EngineViewHost& host, std::unique_ptr<UiViewController>& controller,
                     std::ostream& errors) {
    if (const auto missing = MissingNativePlugin()) {
        const std::string message = MissingPluginMessage(*missing);
        errors << message << std::endl;
        if (host.reportFatal) host.reportFatal(message);
        controller.reset();
        return false;
    }
    controller = api.CreateViewController(width, height, project);
    if (!controller) errors << "Failed to create view controller." << std::endl;
    if (!controller || !controller->engine() || !controller->view()) return false;

    UiEngine& engine = *controller->engine();
    RegisterNativePlugins(engine);
    host.embedContent(controller->view()->GetNativeWindow());
    // The application shows a hidden start itself, through its window manager.
    engine.SetNextFrameCallback([show = host.showHost, startHidden] {
        if (!startHidden && show) show();
    });
    controller->ForceRedraw();
    return true;
}

}  // namespace qx::runner
