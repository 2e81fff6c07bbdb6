#pragma once
// One server of the backend's list.
#include <nlohmann/json.hpp>

#include <string>

namespace qx {

struct ServerModel {
    std::string id;
    std::string country;
    std::string countryCode;  // lower case
    std::string state;        // city or region within the country
    std::string ipAddress;
    bool adblockReady = false;
    int load = 0;
    std::string createdAt;  // as sent; compared as text
    bool blockedHere = false;

    // Lenient: never fails; a missing or oddly typed member gives the default.
    static ServerModel fromJson(const nlohmann::json& obj);
    nlohmann::json toJson() const;
    // Location key: country code, "|", then the state or else the country.
    std::string locKey() const;
    // The same key written into out (replacing its content), for loops that reuse one buffer.
    void writeLocKey(std::string& out) const;

    bool operator==(const ServerModel&) const = default;
};

}  // namespace qx
