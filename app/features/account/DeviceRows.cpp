#include "app/features/account/DeviceRows.h"

#include "app/core/i18n/TextFold.h"
#include "app/core/i18n/Translate.h"

#include <algorithm>

namespace qx {

namespace {
bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
}  // namespace

DeviceIcon deviceIcon(const DeviceInfo& d) {
    const std::string t = lowerUtf8(d.deviceType + " " + d.os);
    if (has(t, "ios") || has(t, "iphone")) return DeviceIcon::iphone;
    if (has(t, "android") || has(t, "mobile")) return DeviceIcon::android;
    if (has(t, "extension") || has(t, "chrome") || has(t, "firefox") || has(t, "browser"))
        return DeviceIcon::laptopBrowser;
    if (has(t, "mac")) return DeviceIcon::computer;
    if (has(t, "windows") || has(t, "desktop")) return DeviceIcon::computer;
    return DeviceIcon::other;
}

std::string devicePlatform(const DeviceInfo& d) {
    const bool extension = has(d.deviceType, "extension") || has(lowerUtf8(d.os), "chrome");
    const std::string system = d.os.empty() ? d.deviceType : d.os;
    return system + " \u00B7 " + std::string(tr(extension ? "dev_extension" : "dev_app"));
}

std::string deviceSecondLine(const DeviceInfo& d, std::int64_t nowMs, const TextLookup& lookup) {
    std::string line = devicePlatform(d);
    const std::string seen = d.lastSeen(nowMs, lookup);
    if (!seen.empty()) line += " \u00B7 " + seen;
    return line;
}

std::vector<DeviceInfo> withoutDevice(std::vector<DeviceInfo> list, const std::string& id) {
    std::erase_if(list, [&](const DeviceInfo& d) { return d.id == id; });
    return list;
}

}  // namespace qx
