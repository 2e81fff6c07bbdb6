#include "app/core/startup/LaunchFlags.h"

namespace qx {

LaunchFlags parseLaunchFlags(const std::vector<std::string>& args) {
    LaunchFlags f;
    for (const auto& a : args) {
        if (a == "--autostart") f.autostart = true;
        if (a == "--remove-autostart") f.removeAutostart = true;
    }
    return f;
}

}  // namespace qx
