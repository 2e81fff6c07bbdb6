#pragma once
// What one row of the devices page shows: its icon, its platform line, and the
// list after a removal.
#include "app/core/models/DeviceInfo.h"

#include <string>
#include <vector>

namespace qx {

enum class DeviceIcon { iphone, android, laptopBrowser, computer, other };

// The first hit in the lower-cased "type os": iPhone, Android, browser, Mac, Windows.
DeviceIcon deviceIcon(const DeviceInfo& d);
// The system name (or the type when it is empty), " · ", and the kind (extension or app).
std::string devicePlatform(const DeviceInfo& d);
// The platform text, then " · " and the last-seen text when there is one.
std::string deviceSecondLine(const DeviceInfo& d, std::int64_t nowMs, const TextLookup& tr);
// list without every device of that id.
std::vector<DeviceInfo> withoutDevice(std::vector<DeviceInfo> list, const std::string& id);

}  // namespace qx
