#pragma once
// The runner's start-up sequence, the same on every platform: flags,
// single-instance guard, engine project, host window, message loop.
#include <string>
#include <vector>

#include "runner/common/EngineProject.h"

namespace qx::runner {

struct WindowRequest {
    std::wstring title = L"Quorvex";
    int x = 10;
    int y = 10;
    int width = 1280;
    int height = 720;
};

// The platform's side of the start-up.
class RunnerPlatform {
public:
    enum class Instance { kFirst, kSecond };

    virtual ~RunnerPlatform() = default;
    // A guard that cannot be made counts as the first instance.
    virtual Instance AcquireInstanceGuard() = 0;
    // Show, restore and raise the first instance's window, if it can be found.
    virtual void ShowFirstInstance() = 0;
    // Only a second instance lets go of the guard; the first keeps it for life.
    virtual void ReleaseInstanceGuard() = 0;
    virtual void PrepareConsole() = 0;
    virtual void InitializeCom() = 0;
    virtual void UninitializeCom() = 0;
    virtual bool CreateHostWindow(const EngineProject& project, bool startHidden, const WindowRequest& request) = 0;
    virtual void SetQuitOnDestroy() = 0;
    // Returns when the host window was destroyed: the exit code (0 on Windows;
    // the application entry's own result in the Linux stand-in).
    virtual int RunMessageLoop() = 0;
    virtual void TearDownWindow() = 0;
};

inline constexpr wchar_t kDataFolder[] = L"data";

// Returns the process exit code: 0 for a second instance, the message loop's
// code after a normal end, 1 when the host window or the engine could not be created.
int RunRunner(std::vector<std::string> arguments, RunnerPlatform& platform);

}  // namespace qx::runner
