#include "platform/win/desktop/TrayIconCheck.h"

#include <windows.h>
#include <shellapi.h>

namespace qx::win {

namespace {
using FindWindowExFn = HWND(WINAPI*)(HWND, HWND, LPCWSTR, LPCWSTR);
using GetRectFn = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);
static_assert(sizeof(void*) != 8 || sizeof(NOTIFYICONIDENTIFIER) == 40, "the shell's 64-bit identifier layout");
static_assert(sizeof(HRESULT) == sizeof(long), "an HRESULT passes as a long");

struct Bound {
    FindWindowExFn findWindowEx = nullptr;
    GetRectFn getRect = nullptr;
};

// Bound once on first use and kept for the run.
const Bound& bound() {
    static const Bound b = [] {
        Bound out;
        if (HMODULE user32 = LoadLibraryW(L"user32.dll"))
            out.findWindowEx =
                reinterpret_cast<FindWindowExFn>(reinterpret_cast<void*>(GetProcAddress(user32, "FindWindowExW")));
        if (HMODULE shell32 = LoadLibraryW(L"shell32.dll"))
            out.getRect = reinterpret_cast<GetRectFn>(
                reinterpret_cast<void*>(GetProcAddress(shell32, "Shell_NotifyIconGetRect")));
        return out;
    }();
    return b;
}
}  // namespace

void* ownWindow(const wchar_t* windowClass, const wchar_t* title) {
    const Bound& b = bound();
    if (!b.findWindowEx) return nullptr;
    const DWORD self = GetCurrentProcessId();
    HWND w = nullptr;
    // Bounded: a desktop holds far fewer top-level windows of one class and title.
    for (int i = 0; i < 256; ++i) {
        w = b.findWindowEx(nullptr, w, windowClass, title);
        if (!w) return nullptr;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == self) return w;
    }
    return nullptr;
}

bool iconThereByAnswer(long answer) {
    // The shell's "no such icon" is E_FAIL; an error of another kind (E_NOTIMPL
    // where the query is not implemented, E_INVALIDARG, ...) says nothing about the icon.
    return answer != static_cast<long>(E_FAIL);
}

bool trayIconExistsFor(const wchar_t* windowClass, const wchar_t* title) {
    try {
        const Bound& b = bound();
        if (!b.getRect) return true;
        HWND window = static_cast<HWND>(ownWindow(windowClass, title));
        if (!window) return true;  // without the window nothing can be told
        NOTIFYICONIDENTIFIER id{};
        id.cbSize = sizeof id;
        id.hWnd = window;
        id.uID = 0;
        RECT r{};
        return iconThereByAnswer(b.getRect(&id, &r));
    } catch (...) {
        return true;
    }
}

bool trayIconExists() { return trayIconExistsFor(L"UI_RUNNER_WIN32_WINDOW", L"Quorvex"); }

}  // namespace qx::win
