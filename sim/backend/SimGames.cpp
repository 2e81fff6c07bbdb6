/*
 * Serves a fixed table of games as a catalog and as latency data. catalog() sends the table's
 * names, ranges and programs, or a short answer when the client's version is current. latency()
 * adds probe targets and a time from each server of the world to each region of a game. The times
 * are computed from distance and the world's seed, not measured, so they repeat for the same seed
 * and servers.
 */
#include "sim/backend/SimGames.h"

#include <algorithm>
#include <cmath>

namespace qx::sim {

namespace {

struct Region {
    const char* id;
    const char* name;
    double lat, lon;
    const char* method;
};

struct Game {
    const char* id;
    const char* name;
    std::vector<const char*> cidrs;
    std::vector<const char*> processes;
    std::vector<Region> regions;
    const char* fixedRegion;  // "" when the client picks
};

// Ranges are documentation networks: they route through the tunnel and reach nothing.
// Probe targets are loopback addresses, so latency probes stay on this machine.
const std::vector<Game>& games() {
    // Order matters: latency() builds probe addresses from the position of a game and of its
    // region, so an entry inserted in the middle moves the addresses of those after it.
    static const std::vector<Game> g = {
        {"valorant", "VALORANT", {"203.0.113.0/26", "198.51.100.0/27"},
         {"VALORANT-Win64-Shipping.exe", "RiotClientServices.exe"},
         {{"ap-sg", "Asia Pacific (Singapore)", 1.35, 103.82, "tcp443"},
          {"ap-hk", "Asia Pacific (Hong Kong)", 22.32, 114.17, "tcp443"},
          {"ap-jp", "Asia Pacific (Tokyo)", 35.68, 139.69, "tcp443"}},
         ""},
        {"lol", "League of Legends", {"203.0.113.64/26"}, {"League of Legends.exe", "LeagueClient.exe"},
         {{"sea", "Southeast Asia", 10.82, 106.63, "icmp"}, {"kr", "Korea", 37.57, 126.98, "icmp"}}, ""},
        {"pubg", "PUBG: Battlegrounds", {"203.0.113.128/26", "192.0.2.0/26"}, {"TslGame.exe"},
         {{"as", "Asia", 35.68, 139.69, "icmp"},
          {"sea", "Southeast Asia", 1.35, 103.82, "icmp"},
          {"eu", "Europe", 50.11, 8.68, "icmp"}},
         ""},
        {"dota2", "Dota 2", {"192.0.2.64/26"}, {"dota2.exe"},
         {{"sea", "SE Asia", 1.35, 103.82, "icmp"}, {"eu-west", "Europe West", 48.86, 2.35, "icmp"},
          {"us-west", "US West", 37.77, -122.42, "icmp"}},
         ""},
        {"cs2", "Counter-Strike 2", {"192.0.2.128/26"}, {"cs2.exe"},
         {{"hkg", "Hong Kong", 22.32, 114.17, "icmp"}, {"fra", "Frankfurt", 50.11, 8.68, "icmp"}}, ""},
        {"genshin", "Genshin Impact", {"198.51.100.64/26"}, {"GenshinImpact.exe", "YuanShen.exe"},
         {{"asia", "Asia", 35.68, 139.69, "tcp443"}}, "asia"},
    };
    return g;
}

}  // namespace

nlohmann::ordered_json SimGames::catalog(int clientVersion) const {
    // Tests for equality, so a client with an older or a newer version gets the whole list.
    if (clientVersion == kCatalogVersion) return {{"version", kCatalogVersion}, {"notModified", true}};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Game& g : games())
        list.push_back({{"id", g.id}, {"ten", g.name}, {"ip_cidr", g.cidrs}, {"processes", g.processes}});
    return {{"version", kCatalogVersion}, {"games", list}};
}

nlohmann::ordered_json SimGames::latency(const std::vector<std::string>& gameIds) const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    int gameNo = 0;
    for (const Game& g : games()) {
        // Counted before the filter, so a game keeps its probe addresses whichever ids are asked
        // for.
        ++gameNo;
        // The answer follows the table's order, and an id asked for twice appears once.
        if (!gameIds.empty() && std::find(gameIds.begin(), gameIds.end(), g.id) == gameIds.end()) continue;
        nlohmann::ordered_json regions = nlohmann::ordered_json::array();
        int regionNo = 0;
        for (const Region& r : g.regions) {
            ++regionNo;
            const std::string base = "127.82." + std::to_string(gameNo) + ".";
            regions.push_back({{"id", r.id},
                               {"name", r.name},
                               {"method", r.method},
                               {"targets", {base + std::to_string(regionNo * 10 + 1), base + std::to_string(regionNo * 10 + 2)}}});
        }
        nlohmann::ordered_json servers = nlohmann::ordered_json::object();
        for (const SimServer& s : world_.servers()) {
            nlohmann::ordered_json times = nlohmann::ordered_json::object();
            for (const Region& r : g.regions) {
                const double km = distanceKm(s.lat, s.lon, r.lat, r.lon);
                // A draw from 0.0 to 5.9 ms, fixed by seed, server, game and region, so equal
                // distances need not give equal times.
                const double jitter = deriveU32(world_.seed(), "leg/" + s.id + "/" + g.id + "/" + r.id) % 60 / 10.0;
                // 2 ms base, 1.2 ms per 100 km and the jitter, rounded to one decimal: 1000 km
                // with a jitter of 2.5 gives 16.5.
                times[r.id] = std::round((2.0 + km / 100.0 * 1.2 + jitter) * 10.0) / 10.0;
            }
            servers[s.id] = times;
        }
        nlohmann::ordered_json game = {{"ten", g.name}, {"regions", regions}, {"servers", servers}};
        // Tests the first character: an empty string leaves the member out. In the table only
        // genshin sets it.
        if (*g.fixedRegion) game["fixedRegion"] = g.fixedRegion;
        out[g.id] = game;
    }
    return {{"games", out}};
}

}  // namespace qx::sim
