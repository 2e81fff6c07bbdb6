/*
 * Builds a device record from backend JSON, tolerating absent members, and words its last activity
 * as a relative time. An unreadable or missing time leaves lastActiveMs unset, which lastSeen
 * turns into an empty text.
 */
#include "app/core/models/DeviceInfo.h"

#include "app/core/models/IsoTime.h"
#include "app/core/models/JsonText.h"
#include "base/numeric/CheckedSub.h"

#include <cstdint>

namespace qx {

using namespace qx::json;

namespace {
std::string withCount(std::string text, std::int64_t n) {
    const std::string num = std::to_string(n);
    // Resumes after the inserted number, whose length may differ from that of the placeholder.
    for (std::size_t at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at + num.size()))
        text.replace(at, 3, num);
    return text;
}
}  // namespace

DeviceInfo DeviceInfo::fromJson(const nlohmann::json& obj) {
    DeviceInfo d;
    if (const Json* v = member(obj, "id"))
        d.id = textOf(*v);
    else
        d.id = memberText(obj, "_id");
    // The default name covers a missing or null member only; an empty string from the backend is
    // kept.
    if (const Json* v = member(obj, "deviceName"))
        d.deviceName = textOf(*v);
    else
        d.deviceName = "Thiết bị";
    d.deviceType = lowerAscii(memberText(obj, "deviceType"));
    d.os = memberText(obj, "os");
    d.isCurrent = memberIsTrue(obj, "isCurrent");
    if (const Json* v = member(obj, "lastActive")) d.lastActiveMs = parseIsoTimeMs(textOf(*v));
    return d;
}

std::string DeviceInfo::lastSeen(std::int64_t nowMs, const TextLookup& tr) const {
    if (!lastActiveMs) return {};
    // Whole seconds, with later divisions also rounding down: 7199 s shows 1 hour. A lastActive
    // ahead of nowMs gives a negative or zero value and so counts as active now.
    const std::int64_t s = saturatingSub(nowMs, *lastActiveMs) / 1000;
    if (s < 300) return lookupText(tr, "active_now");
    if (s < 3600) return withCount(lookupText(tr, "min_ago"), s / 60);
    if (s < 86400) return withCount(lookupText(tr, "hour_ago"), s / 3600);
    return withCount(lookupText(tr, "day_ago"), s / 86400);
}

}  // namespace qx
