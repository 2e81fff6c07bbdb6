/*
 * Fills three process-wide texts at start; an empty computer name becomes "Windows PC".
 */
#include "app/core/store/DeviceMeta.h"

#include "app/core/config/AppVersion.h"

namespace qx {

std::string gAppVersion = "0.0.0";
std::string gDeviceName = "Mobile";
std::string gDeviceType = "mobile";

Task<void> initDeviceMeta(DeviceInfoService& info) {
    gAppVersion = std::string(kAppVersion);
    try {
        // Read into a local first, so a throw here leaves name and type untouched.
        std::string name = co_await info.computerName();
        gDeviceName = name.empty() ? std::string("Windows PC") : name;
        gDeviceType = "desktop";
    } catch (...) {
        // The backend then receives the start values.
    }
}

}  // namespace qx
