#include "runner/win/WinRunnerPlatform.h"

#include <objbase.h>

#include "runner/win/DebugConsole.h"

namespace qx::runner {

RunnerPlatform::Instance WinRunnerPlatform::AcquireInstanceGuard() {
    mutex_ = CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName);
    if (mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) return Instance::kSecond;
    return Instance::kFirst;
}

void WinRunnerPlatform::ShowFirstInstance() {
    HWND window = FindWindowW(kWindowClassName, kWindowTitle);
    if (window == nullptr) window = FindWindowW(nullptr, kWindowTitle);
    if (window == nullptr) return;
    ShowWindow(window, SW_SHOWNORMAL);
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

void WinRunnerPlatform::ReleaseInstanceGuard() {
    if (mutex_ != nullptr) CloseHandle(mutex_);
    mutex_ = nullptr;
}

void WinRunnerPlatform::PrepareConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();
}

void WinRunnerPlatform::InitializeCom() { (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void WinRunnerPlatform::UninitializeCom() { CoUninitialize(); }

bool WinRunnerPlatform::CreateHostWindow(const EngineProject& project, bool startHidden,
                                         const WindowRequest& request) {
    window_ = std::make_unique<EngineWindow>(project, startHidden);
    return window_->CreateHost(request.title, Win32Window::Point{request.x, request.y},
                               Win32Window::Size{request.width, request.height});
}

void WinRunnerPlatform::SetQuitOnDestroy() {
    if (window_) window_->SetQuitOnDestroy(true);
}

int WinRunnerPlatform::RunMessageLoop() {
    if (const std::optional<int> code = DefaultUiEngine().RunMessageLoop()) return *code;
    MSG message;
    // -1 (an error) must not spin: only a real message is dispatched.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

void WinRunnerPlatform::TearDownWindow() { window_.reset(); }

}  // namespace qx::runner
