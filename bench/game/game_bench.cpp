// Route decision and catalog parsing at realistic sizes.
#include "app/core/game/GameProfiles.h"
#include "app/core/game/GameRoute.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

struct RouteInput {
    std::vector<qx::ServerModel> servers;
    std::map<std::string, int> ping;
    qx::GameLatencyData data;
    qx::DirectLatencyMap direct;
    std::vector<std::string> chosen;
};

// 20 games x 6 regions x 12 servers; half the games have direct times, one
// server never answers, times vary so ties are rare.
RouteInput routeInput() {
    RouteInput in;
    json games = json::object();
    for (int g = 0; g < 20; ++g) {
        const std::string gid = "game" + std::to_string(g);
        json regions = json::array();
        json servers = json::object();
        for (int r = 0; r < 6; ++r) {
            const std::string rid = "r" + std::to_string(r);
            regions.push_back({{"id", rid}, {"method", r % 2 ? "icmp" : "tcp443"},
                               {"targets", {"20.0." + std::to_string(g) + "." + std::to_string(r + 1)}}});
            for (int s = 0; s < 12; ++s) servers["s" + std::to_string(s)][rid] = 10 + (g * 7 + r * 13 + s * 5) % 90;
        }
        games[gid] = {{"regions", regions}, {"servers", servers}};
        in.chosen.push_back(gid);
        if (g % 2 == 0)
            for (int r = 0; r < 6; ++r) in.direct[gid]["r" + std::to_string(r)] = 20.0 + (g + r * 3) % 40;
    }
    in.data = qx::GameLatencyData::parse(json{{"games", games}});
    for (int s = 0; s < 12; ++s) {
        qx::ServerModel m;
        m.id = "s" + std::to_string(s);
        m.country = "Country";
        in.servers.push_back(m);
        in.ping[m.id] = s == 11 ? qx::kNoPingMs : 15 + s * 3;
    }
    return in;
}

void BM_ChooseGameRoute(benchmark::State& state) {
    const RouteInput in = routeInput();
    const auto check = qx::chooseGameRoute(in.servers, in.ping, in.data, in.direct, in.chosen);
    if (!check.server || check.choices.size() != 20) state.SkipWithError("unexpected decision");
    for (auto _ : state) {
        auto d = qx::chooseGameRoute(in.servers, in.ping, in.data, in.direct, in.chosen);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ChooseGameRoute);

// 60 games, each with 40 ranges and 3 program names.
std::string catalogText() {
    json games = json::array();
    for (int g = 0; g < 60; ++g) {
        json cidrs = json::array();
        for (int i = 0; i < 40; ++i) cidrs.push_back(std::to_string(20 + g % 50) + "." + std::to_string(i) + ".0.0/16");
        games.push_back({{"id", "game_" + std::to_string(g)},
                         {"ten", "Game number " + std::to_string(g)},
                         {"ip_cidr", cidrs},
                         {"processes", {"Game" + std::to_string(g) + ".exe", "Launcher.exe", "Game Helper.exe"}}});
    }
    return json{{"version", 3}, {"games", games}}.dump();
}

void BM_ParseCatalog60(benchmark::State& state) {
    const std::string text = catalogText();
    if (qx::GameProfiles::parse(text).games.size() != 60) state.SkipWithError("catalog not fully accepted");
    for (auto _ : state) {
        auto p = qx::GameProfiles::parse(text);
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseCatalog60);

}  // namespace

BENCHMARK_MAIN();
