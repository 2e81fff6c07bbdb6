#pragma once
// The runner's start-up in the Linux stand-in: a per-user lock with a local
// socket as the single-instance guard, and the application library's entry
// as the message loop.
#include <memory>
#include <string>

#include "runner/common/RunnerStartup.h"
#include "runner/common/UiEngine.h"
#include "runner/linux/LinuxInstanceGuard.h"

namespace qx::runner {

class LinuxRunnerPlatform final : public RunnerPlatform {
public:
    LinuxRunnerPlatform(UiEngineApi& engine, std::string guardFolder, std::string programName);

    Instance AcquireInstanceGuard() override;
    void ShowFirstInstance() override;
    void ReleaseInstanceGuard() override;
    void PrepareConsole() override {}  // output already goes to the terminal
    void InitializeCom() override {}
    void UninitializeCom() override {}
    bool CreateHostWindow(const EngineProject& project, bool startHidden, const WindowRequest& request) override;
    // Qt ends the loop when the application's last window closes.
    void SetQuitOnDestroy() override {}
    int RunMessageLoop() override;
    void TearDownWindow() override;

private:
    UiEngineApi& engine_;
    LinuxInstanceGuard guard_;
    std::string programName_;
    std::unique_ptr<UiViewController> controller_;
};

}  // namespace qx::runner
