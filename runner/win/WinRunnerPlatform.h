#pragma once
// The runner's start-up on Win32: named mutex, console, COM, EngineWindow.
#include <windows.h>

#include <memory>

#include "runner/common/RunnerStartup.h"
#include "runner/win/EngineWindow.h"

namespace qx::runner {

inline constexpr wchar_t kSingleInstanceMutexName[] = L"Quorvex_SingleInstance_Mutex_v1";
inline constexpr wchar_t kWindowTitle[] = L"Quorvex";

class WinRunnerPlatform final : public RunnerPlatform {
public:
    Instance AcquireInstanceGuard() override;
    void ShowFirstInstance() override;
    void ReleaseInstanceGuard() override;
    void PrepareConsole() override;
    void InitializeCom() override;
    void UninitializeCom() override;
    bool CreateHostWindow(const EngineProject& project, bool startHidden, const WindowRequest& request) override;
    void SetQuitOnDestroy() override;
    int RunMessageLoop() override;
    void TearDownWindow() override;

private:
    // The first instance never closes it: the mutex lives exactly as long as the process.
    HANDLE mutex_ = nullptr;
    std::unique_ptr<EngineWindow> window_;
};

}  // namespace qx::runner
