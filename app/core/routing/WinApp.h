#pragma once
// Running Windows programs for per-app routing.
#include <string>

namespace qx {

struct WinApp {
    std::string name;  // process name + ".exe", as Windows reports it; the list's key
    std::string path;  // full path of the executable; empty for a saved name not running
    friend bool operator==(const WinApp&, const WinApp&) = default;
};

struct WinAppMuc {
    WinApp app;
    bool running = false;  // false: only in the saved selection
    friend bool operator==(const WinAppMuc&, const WinAppMuc&) = default;
};

}  // namespace qx
