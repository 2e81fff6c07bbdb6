#pragma once
// A hidden top-level window of a class of the test's own (registered on first
// use in the process), for the wine tests and their helper programs.
#include <windows.h>

namespace qx::test {

inline HWND makeTestWindow(const wchar_t* windowClass, const wchar_t* title, WNDPROC proc = DefWindowProcW,
                           int width = 640, int height = 480) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = windowClass;
    RegisterClassW(&wc);  // fails harmlessly when the class is there already
    return CreateWindowExW(0, windowClass, title, WS_OVERLAPPEDWINDOW, 10, 10, width, height, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

}  // namespace qx::test
