#pragma once
// The game-mode page's rules: which chosen ids survive a save, which games a
// search shows in which group, a game row's texts, and whether a save may run.
#include "app/core/game/GameProfiles.h"
#include "app/core/game/GameRoute.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx {

// The chosen ids the catalog still has (GameModeScreen::locLuaChon).
std::set<std::string> locLuaChon(const std::set<std::string>& selected, const GameProfiles& catalog);

// Trimmed, lower-cased query: empty matches all; else the lower-cased name or the id contains it.
bool gameMatches(const GameProfile& game, std::string_view query);

struct GameGroups {
    std::vector<const GameProfile*> byRanges;   // games without program names
    std::vector<const GameProfile*> byProcess;  // games with program names
};
// The games matching query, split by how they route, each group sorted by lower-cased name.
GameGroups gameGroups(const GameProfiles& catalog, std::string_view query);

// The row's second line: the process group's name or the number of ranges.
std::string gameKindLine(const GameProfile& game);

struct GameRouteLine {
    std::string text;
    bool tunnel = false;  // accent colour when true, grey otherwise
};
// The third line when the decision has both times for the game.
std::optional<GameRouteLine> gameRouteLine(const std::optional<GameRouteDecision>& route, const std::string& gameId);

// Whether any chosen game routes by program (the process notice).
bool anyProcessGame(const GameProfiles& catalog, const std::set<std::string>& selected);

enum class SaveCheck { save, needOne };
// On with nothing chosen is refused; everything else saves (off with nothing included).
SaveCheck routingSaveCheck(bool enabled, const std::set<std::string>& chosen);

}  // namespace qx
