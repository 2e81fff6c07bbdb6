#include "runner/common/RunnerStartup.h"

#include <utility>

#include "runner/common/LaunchFlags.h"

namespace qx::runner {

int RunRunner(std::vector<std::string> arguments, RunnerPlatform& platform) {
    const LaunchFlags flags = ReadLaunchFlags(arguments);

    // Removing autostart must work even while an instance runs.
    if (!flags.removeAutostart && platform.AcquireInstanceGuard() == RunnerPlatform::Instance::kSecond) {
        if (!flags.startHidden) platform.ShowFirstInstance();
        platform.ReleaseInstanceGuard();
        return 0;
    }

    platform.PrepareConsole();
    platform.InitializeCom();
    const EngineProject project = MakeEngineProject(kDataFolder, std::move(arguments));

    if (!platform.CreateHostWindow(project, flags.startHidden, WindowRequest{})) {
        platform.TearDownWindow();
        return 1;
    }
    platform.SetQuitOnDestroy();
    const int code = platform.RunMessageLoop();
    platform.UninitializeCom();
    platform.TearDownWindow();
    return code;
}

}  // namespace qx::runner
