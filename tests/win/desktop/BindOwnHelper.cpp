// The second process of the runner-window lookup test: a window of the
// runner's class and title of its own, the desktop bound as the program binds
// it, and the answer in the exit code: 0 it bound its own window, 2 another
// process's, 3 none. It runs until its window is closed (at most 30 s).
#include "platform/win/desktop/RunnerDesktop.h"
#include "platform/win/desktop/Win32WindowControl.h"
#include "tests/win/support/TestWindow.h"

#include <windows.h>

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
    HWND own = qx::test::makeTestWindow(L"UI_RUNNER_WIN32_WINDOW", L"Quorvex", windowProc);
    if (!own) return 1;
    int answer = 3;
    {
        qx::win::RunnerDesktop desktop = qx::win::attachRunnerDesktop();
        if (auto* w = dynamic_cast<qx::win::Win32WindowControl*>(desktop.window.get()))
            answer = w->handle() == own && desktop.tray ? 0 : 2;
        SetTimer(own, 1, 30'000, nullptr);
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            if (m.message == WM_TIMER) DestroyWindow(own);
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    return answer;
}
