#pragma once
// The two launch flags: exact, case-sensitive whole arguments anywhere in the list.
#include <string>
#include <vector>

namespace qx {

struct LaunchFlags {
    bool autostart = false;        // "--autostart"
    bool removeAutostart = false;  // "--remove-autostart"
};

LaunchFlags parseLaunchFlags(const std::vector<std::string>& args);

}  // namespace qx
