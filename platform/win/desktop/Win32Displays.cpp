#include "platform/win/desktop/Win32Displays.h"
#include "platform/win/desktop/RectOf.h"

#include "platform/win/common/Utf16.h"

#include <windows.h>

#include <algorithm>

namespace qx::win {

namespace {
// shcore's GetDpiForMonitor, bound once; absent before Windows 8.1.
UINT monitorDpi(HMONITOR monitor) {
    using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const Fn fn = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    UINT x = 0, y = 0;
    if (fn && SUCCEEDED(fn(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x) return x;
    return 96;
}

BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
    MONITORINFOEXW mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(monitor, &mi)) return TRUE;
    MonitorInfo m;
    m.name = narrow(std::wstring(mi.szDevice));
    m.bounds = fromRect(mi.rcMonitor);
    m.work = fromRect(mi.rcWork);
    m.scale = monitorDpi(monitor) / 96.0;
    m.primary = (mi.dwFlags & MONITORINFOF_PRIMARY) != 0;
    reinterpret_cast<std::vector<MonitorInfo>*>(out)->push_back(std::move(m));
    return TRUE;
}
}  // namespace

std::vector<MonitorInfo> listMonitors() {
    std::vector<MonitorInfo> out;
    EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&out));
    std::stable_partition(out.begin(), out.end(), [](const MonitorInfo& m) { return m.primary; });
    return out;
}

}  // namespace qx::win
