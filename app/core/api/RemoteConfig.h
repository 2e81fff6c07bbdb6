#pragma once
// The members of the remote application configuration that the application reads.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qx {

struct RemoteConfig {
    bool adblockEnabled = true;
    std::vector<std::string> adblockUrls;
    std::string browserHome;
    std::optional<int> maxDevices;  // only when above 0
    std::string minWindowsVersion;
    std::string updateUrl;
    // A bare host name (optional port) or empty; anything else is ignored.
    std::string apiDomain;
    bool anonAllowed = true;
    bool googleLogin = false;

    static RemoteConfig read(const nlohmann::json& config, const std::string& builtInHome);
};

}  // namespace qx
