#pragma once
// The game catalog (ids, names, address ranges, program names) and the game
// latency data (regions and the time from every server to every region).
#include "sim/backend/SimWorld.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qx::sim {

class SimGames {
public:
    static constexpr int kCatalogVersion = 3;

    explicit SimGames(const SimWorld& world) : world_(world) {}

    // The catalog; {"version", "notModified": true} when the client already has this version.
    nlohmann::ordered_json catalog(int clientVersion) const;
    // Latency data for the given ids (all games when empty; unknown ids are left out).
    nlohmann::ordered_json latency(const std::vector<std::string>& gameIds) const;

private:
    const SimWorld& world_;
};

}  // namespace qx::sim
