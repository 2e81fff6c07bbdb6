#include "platform/win/desktop/TrayIconCheck.h"

#include <windows.h>
#include <shellapi.h>

namespace qx::win {

namespace {
using FindWindowFn = HWND(WINAPI*)(LPCWSTR, LPCWSTR);
using GetRectFn = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);
static_assert(sizeof(void*) != 8 || sizeof(NOTIFYICONIDENTIFIER) == 40, "the shell's 64-bit identifier layout");

struct Bound {
    FindWindowFn findWindow = nullptr;
    GetRectFn getRect = nullptr;
};

// Bound once on first use and kept for the run.
const Bound& bound() {
    static const Bound b = [] {
        Bound out;
        if (HMODULE user32 = LoadLibraryW(L"user32.dll"))
            out.findWindow = reinterpret_cast<FindWindowFn>(reinterpret_cast<void*>(GetProcAddress(user32, "FindWindowW")));
        if (HMODULE shell32 = LoadLibraryW(L"shell32.dll"))
            out.getRect = reinterpret_cast<GetRectFn>(
                reinterpret_cast<void*>(GetProcAddress(shell32, "Shell_NotifyIconGetRect")));
        return out;
    }();
    return b;
}
}  // namespace

bool trayIconExistsFor(const wchar_t* windowClass, const wchar_t* title) {
    try {
        const Bound& b = bound();
        if (!b.findWindow || !b.getRect) return true;
        HWND window = b.findWindow(windowClass, title);
        if (!window) return true;  // without the window nothing can be told
        NOTIFYICONIDENTIFIER id{};
        id.cbSize = sizeof id;
        id.hWnd = window;
        id.uID = 0;
        RECT r{};
        const HRESULT hr = b.getRect(&id, &r);
        return hr == S_OK || hr == S_FALSE;
    } catch (...) {
        return true;
    }
}

bool trayIconExists() { return trayIconExistsFor(L"UI_RUNNER_WIN32_WINDOW", L"Quorvex"); }

}  // namespace qx::win
