#pragma once
// The game route decision: which server to connect to and, per chosen game,
// whether its traffic goes through the tunnel or directly.
#include "app/core/game/GameLatencyData.h"
#include "app/core/game/OrderedMap.h"
#include "app/core/models/ServerModel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx {

struct GameChoice {
    std::string gameId;
    std::string regionId;             // empty when the game has no latency data
    std::optional<double> tunnelMs;   // through the chosen server
    std::optional<double> directMs;   // measured from here
    std::optional<double> legMs;      // backend: chosen server -> region
    bool tunnel = true;
    friend bool operator==(const GameChoice&, const GameChoice&) = default;
};

using GameChoices = OrderedMap<std::string, GameChoice>;

struct GameRouteDecision {
    std::optional<ServerModel> server;
    GameChoices choices;

    bool anyTunnel() const;
    std::vector<std::string> tunnelGames() const;  // in choice order
};

// The help a tunnel must give before a game leaves the direct route.
inline double helpMarginMs(double directMs) { return std::max(5.0, 0.1 * directMs); }

// A ping of this value or more means "no answer".
constexpr int kNoPingMs = 99999;

// candidates in preference order; pingMs by server id (kNoPingMs or more = no
// answer); direct as measureDirect gives it; chosenIds an ordered set.
GameRouteDecision chooseGameRoute(const std::vector<ServerModel>& candidates, const std::map<std::string, int>& pingMs,
                                  const GameLatencyData& data, const DirectLatencyMap& direct,
                                  const std::vector<std::string>& chosenIds);

// Re-tests the tunnel choices with the time measured to the tunnel gateway; a
// choice can only turn from tunnel to direct here.
GameRouteDecision kiemChungSauNoi(const GameRouteDecision& decision, double measuredMs);

}  // namespace qx
