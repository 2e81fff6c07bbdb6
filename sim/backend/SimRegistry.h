#pragma once
// Device registrations at servers: each (device key, server) pair gets a stable
// tunnel address inside the server's 10.X.0.0/16 and the server's peer data;
// a quorguardx registration also gets AmneziaWG lines or a VLESS/Reality link.
#include "sim/backend/SimWorld.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace qx::sim {

struct Registration {
    std::string userId, deviceId, serverId, proto, publicKey, address;
    std::int64_t atMs = 0;
    std::uint64_t seq = 0;  // registration order
};

class SimRegistry {
public:
    SimRegistry(const SimWorld& world, int wgPortBase) : world_(world), wgPortBase_(wgPortBase) {}

    // Registers (replacing the device's earlier registration) and returns the reply's data.
    nlohmann::ordered_json registerDevice(const SimServer& server, const std::string& userId,
                                          const std::string& deviceId, const std::string& publicKey,
                                          const std::string& proto, std::int64_t nowMs);
    bool revoke(const std::string& deviceId);
    void revokeUser(const std::string& userId);

    int activeOn(const std::string& serverId) const;
    // The newest registration of all: the exit a running tunnel is taken to use.
    std::optional<Registration> latest() const;
    const std::map<std::string, Registration>& byDevice() const { return byDevice_; }

    std::string endpointOf(const SimServer& s) const;
    static std::string awgLines(const SimServer& s, std::uint64_t seed);
    std::string realityLink(const SimServer& s, const std::string& publicKey) const;

private:
    std::string allocate(const SimServer& s, const std::string& publicKey);

    const SimWorld& world_;
    int wgPortBase_;
    std::uint64_t seq_ = 0;
    std::map<std::string, Registration> byDevice_;
    std::map<std::string, std::string> addressOf_;            // "serverId|publicKey" -> address
    std::map<std::string, std::set<int>> usedHosts_;          // serverId -> host numbers in use
};

}  // namespace qx::sim
