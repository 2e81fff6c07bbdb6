#pragma once
// The two launch flags: exact, case-sensitive matches of one whole argument.
#include <string>
#include <string_view>
#include <vector>

namespace qx::runner {

inline constexpr std::string_view kAutostartFlag = "--autostart";
inline constexpr std::string_view kRemoveAutostartFlag = "--remove-autostart";

struct LaunchFlags {
    bool autostart = false;
    bool removeAutostart = false;
    // Either flag: the window is not shown at the first frame.
    bool startHidden = false;
};

LaunchFlags ReadLaunchFlags(const std::vector<std::string>& arguments);

}  // namespace qx::runner
