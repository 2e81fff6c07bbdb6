#pragma once
// Per-game latency data from the backend: the regions of each game's servers and
// the time from every VPN server to every region.
#include "app/core/game/OrderedMap.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct GameRegion {
    std::string id;
    std::string method;  // "icmp" or "tcp443"
    std::vector<std::string> targets;  // IPv4 texts
    friend bool operator==(const GameRegion&, const GameRegion&) = default;
};

struct GameLatencyGame {
    std::string id;
    std::optional<std::string> fixedRegion;
    std::vector<GameRegion> regions;
    std::map<std::string, std::map<std::string, double>> servers;  // server id -> region id -> ms
    friend bool operator==(const GameLatencyGame&, const GameLatencyGame&) = default;
};

class GameLatencyData {
public:
    OrderedMap<std::string, GameLatencyGame> games;
    bool isEmpty() const { return games.empty(); }

    // Never fails: malformed parts are dropped, a malformed root gives empty data.
    static GameLatencyData parse(const nlohmann::json& root);
};

// Exactly four dot-separated decimal numbers, each 0..255.
bool _isIPv4(std::string_view text);

// Game id -> region id -> measured direct time (none: no answer).
using DirectLatencyMap = OrderedMap<std::string, OrderedMap<std::string, std::optional<double>>>;

}  // namespace qx
