#pragma once
// One device of the account.
#include "app/core/models/TextLookup.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qx {

struct DeviceInfo {
    std::string id;
    std::string deviceName;
    std::string deviceType;  // lower case
    std::string os;
    bool isCurrent = false;
    std::optional<std::int64_t> lastActiveMs;  // epoch milliseconds

    static DeviceInfo fromJson(const nlohmann::json& obj);
    // "active now", "n minutes/hours/days ago" in the current language; empty
    // when the last activity is unknown.
    std::string lastSeen(std::int64_t nowMs, const TextLookup& tr) const;

    bool operator==(const DeviceInfo&) const = default;
};

}  // namespace qx
