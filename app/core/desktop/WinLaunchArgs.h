#pragma once
// The launch flags as the desktop shell reads them: exact, case-sensitive whole
// arguments anywhere in the list; both may be given.
#include <string>
#include <vector>

namespace qx {

struct WinLaunchArgs {
    bool autostart = false;        // "--autostart"
    bool removeAutostart = false;  // "--remove-autostart"

    static WinLaunchArgs parse(const std::vector<std::string>& args);
};

}  // namespace qx
