#include "app/core/desktop/WinLaunchArgs.h"

#include "app/core/startup/LaunchFlags.h"

namespace qx {

// The entry reads the same two flags; one reading of them for both.
WinLaunchArgs WinLaunchArgs::parse(const std::vector<std::string>& args) {
    const LaunchFlags f = parseLaunchFlags(args);
    return {f.autostart, f.removeAutostart};
}

}  // namespace qx
