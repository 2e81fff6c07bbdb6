#include "runner/common/LaunchFlags.h"

#include <algorithm>

namespace qx::runner {

namespace {
bool Has(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}
}  // namespace

LaunchFlags ReadLaunchFlags(const std::vector<std::string>& arguments) {
    LaunchFlags flags;
    flags.removeAutostart = Has(arguments, kRemoveAutostartFlag);
    flags.autostart = Has(arguments, kAutostartFlag);
    flags.startHidden = flags.removeAutostart || flags.autostart;
    return flags;
}

}  // namespace qx::runner
