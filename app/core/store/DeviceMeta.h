#pragma once
// The identity values sent with every backend request, set once at start.
#include "base/async/Task.h"
#include "platform/ports/DeviceInfoService.h"

#include <string>

namespace qx {

extern std::string gAppVersion;  // "0.0.0" until initDeviceMeta
extern std::string gDeviceName;  // "Mobile" until initDeviceMeta
extern std::string gDeviceType;  // "mobile" until initDeviceMeta

// Sets the version first, then name and type from the device information; a
// failure of the service leaves name and type at their start values. Never fails.
Task<void> initDeviceMeta(DeviceInfoService& info);

}  // namespace qx
