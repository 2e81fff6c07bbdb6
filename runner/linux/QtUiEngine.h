#pragma once
// The UI engine interface over Qt for the Linux stand-in: the engine is the
// application library (data/app.so beside the runner) whose entry
// quorvex_app_main makes the Qt application and runs its loop; the view is the
// application's own top-level window titled "Quorvex".
#include <functional>
#include <string>
#include <vector>

#include "runner/common/UiEngine.h"

namespace qx::runner {

// Runs `callback` on the Qt thread once the application's event loop turns,
// also when the application object does not exist yet.
void WhenQtLoopRuns(std::function<void()> callback);

// Shows, restores and raises every top-level window titled "Quorvex".
void ShowQuorvexWindows();

class QtUiEngine final : public UiEngineApi {
public:
    // `baseFolder` is what the project's relative paths are resolved against:
    // empty means the runner executable's folder.
    explicit QtUiEngine(std::string baseFolder = {});

    std::unique_ptr<UiViewController> CreateViewController(int width, int height,
                                                           const EngineProject& project) override;
    // Qt scales logical units itself.
    unsigned GetDpiForMonitor(NativeMonitor) override { return 96; }
    void ResyncOutputStreams() override {}

    // Runs the application's entry of the controller's engine; returns its result.
    static int RunEntry(UiViewController& controller, const std::string& programName);

    static std::string ExecutableFolder();

private:
    std::string baseFolder_;
};

}  // namespace qx::runner
