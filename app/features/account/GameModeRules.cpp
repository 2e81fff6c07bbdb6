#include "app/features/account/GameModeRules.h"

#include "app/core/i18n/TextFold.h"
#include "app/core/i18n/Translate.h"

#include <algorithm>
#include <cmath>

namespace qx {

std::set<std::string> locLuaChon(const std::set<std::string>& selected, const GameProfiles& catalog) {
    std::set<std::string> out;
    for (const auto& id : selected)
        if (catalog.games.contains(id)) out.insert(id);
    return out;
}

bool gameMatches(const GameProfile& game, std::string_view query) {
    const std::string q = lowerUtf8(trimmed(query));
    if (q.empty()) return true;
    return lowerUtf8(game.name).find(q) != std::string::npos || game.id.find(q) != std::string::npos;
}

GameGroups gameGroups(const GameProfiles& catalog, std::string_view query) {
    std::vector<std::pair<std::string, const GameProfile*>> ranges, process;
    for (const auto& [id, game] : catalog.games) {
        if (!gameMatches(game, query)) continue;
        (game.theoTienTrinh() ? process : ranges).emplace_back(lowerUtf8(game.name), &game);
    }
    auto sorted = [](std::vector<std::pair<std::string, const GameProfile*>>& v) {
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<const GameProfile*> out;
        for (const auto& e : v) out.push_back(e.second);
        return out;
    };
    return {sorted(ranges), sorted(process)};
}

std::string gameKindLine(const GameProfile& game) {
    if (game.theoTienTrinh()) return std::string(tr("game_group_process"));
    return trWith("game_ranges", "{n}", std::to_string(game.cidrs.size()));
}

std::optional<GameRouteLine> gameRouteLine(const std::optional<GameRouteDecision>& route, const std::string& gameId) {
    if (!route) return std::nullopt;
    const GameChoice* c = route->choices.find(gameId);
    if (!c || !c->tunnelMs || !c->directMs) return std::nullopt;
    // llround rounds halves away from zero.
    const std::string via = std::to_string(std::llround(*c->tunnelMs));
    const std::string direct = std::to_string(std::llround(*c->directMs));
    std::string text = replaceAll(tr(c->tunnel ? "game_route_via" : "game_route_direct"), "{via}", via);
    return GameRouteLine{replaceAll(text, "{direct}", direct), c->tunnel};
}

bool anyProcessGame(const GameProfiles& catalog, const std::set<std::string>& selected) {
    return std::any_of(selected.begin(), selected.end(), [&](const std::string& id) {
        const GameProfile* g = catalog.games.find(id);
        return g && g->theoTienTrinh();
    });
}

SaveCheck routingSaveCheck(bool enabled, const std::set<std::string>& chosen) {
    return enabled && chosen.empty() ? SaveCheck::needOne : SaveCheck::save;
}

}  // namespace qx
