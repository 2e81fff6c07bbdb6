#pragma once
// The validated game catalog: what a game is for routing (its server address
// ranges and program names), read from untrusted JSON.
#include "base/async/Task.h"
#include "app/core/game/OrderedMap.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct GameProfile {
    std::string id;
    std::string name;
    std::vector<std::string> cidrs;      // validated IPv4 ranges, catalog order, no duplicates
    std::vector<std::string> processes;  // validated program file names, likewise

    // Routed by program (not by address ranges alone).
    bool theoTienTrinh() const { return !processes.empty(); }
    friend bool operator==(const GameProfile&, const GameProfile&) = default;
};

class GameProfiles {
public:
    static constexpr std::size_t kMaxEntries = 60;
    static constexpr std::size_t kMaxCidrs = 400;
    static constexpr std::size_t kMaxProcesses = 10;
    static constexpr const char* kAssetKey = "assets/gaming/game_profiles.json";

    int version = 0;  // 0 = none or invalid
    OrderedMap<std::string, GameProfile> games;

    bool isEmpty() const { return games.empty(); }

    // Never fails: anything malformed gives the empty catalog.
    static GameProfiles parse(std::string_view jsonText);

    // Reads the catalog asset under the asset folder (assetsRoot(), unless given)
    // and parses it; an unreadable asset gives the empty catalog.
    static Task<GameProfiles> load();
    static Task<GameProfiles> load(std::string assetsDir);
    // The folder that holds "assets/..." (default: ui_assets in the data folder
    // beside the program). Empty restores the default.
    static void setAssetsRoot(std::string dir);
    static std::string assetsRoot();

    // Route lists for the chosen ids (unknown ids skipped, duplicates dropped).
    std::vector<std::string> cidrsFor(const std::vector<std::string>& ids) const;
    std::vector<std::string> processesFor(const std::vector<std::string>& ids) const;

    // The address-range test: a public IPv4 range that does not cover the resolvers.
    static bool cidrOk(std::string_view text);
    static bool idOk(std::string_view id);
    static bool processOk(std::string_view name);
    // First number in the highest byte; the text must be a valid dotted quad.
    static std::uint32_t _ipToInt(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return (a << 24) | (b << 16) | (c << 8) | d;
    }

private:
    static std::vector<std::string> _uniq(const std::vector<std::string>& items);
};

}  // namespace qx
