#include "app/core/game/GameLatencyData.h"

#include "app/core/game/JsonText.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace qx {

bool _isIPv4(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            if (value > 255) return false;
            ++i;
        }
        if (i == start) return false;
        ++parts;
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

namespace {

std::vector<GameRegion> readRegions(const nlohmann::json& game) {
    std::vector<GameRegion> out;
    auto it = game.find("regions");
    if (it == game.end() || !it->is_array()) return out;
    for (const auto& r : *it) {
        if (!r.is_object()) continue;
        GameRegion region;
        region.id = gamejson::memberText(r, "id");
        region.method = gamejson::memberText(r, "method");
        if (region.id.empty() || (region.method != "icmp" && region.method != "tcp443")) continue;
        auto t = r.find("targets");
        if (t != r.end() && t->is_array())
            for (const auto& target : *t) {
                std::string s = gamejson::jsonText(target);
                if (_isIPv4(s)) region.targets.push_back(std::move(s));
            }
        out.push_back(std::move(region));
    }
    return out;
}

std::map<std::string, std::map<std::string, double>> readServers(const nlohmann::json& game) {
    std::map<std::string, std::map<std::string, double>> out;
    auto it = game.find("servers");
    if (it == game.end() || !it->is_object()) return out;
    for (const auto& [serverId, times] : it->items()) {
        if (!times.is_object()) continue;
        std::map<std::string, double> byRegion;
        for (const auto& [regionId, ms] : times.items()) {
            if (!ms.is_number()) continue;
            const double v = ms.get<double>();
            if (std::isfinite(v) && v >= 0) byRegion[regionId] = v;
        }
        if (!byRegion.empty()) out[serverId] = std::move(byRegion);
    }
    return out;
}

}  // namespace

GameLatencyData GameLatencyData::parse(const nlohmann::json& root) {
    try {
        if (!root.is_object()) return {};
        const nlohmann::json* holder = nullptr;
        auto g = root.find("games");
        if (g != root.end() && g->is_object()) {
            holder = &root;
        } else {
            auto d = root.find("data");
            if (d != root.end() && d->is_object()) holder = &*d;
        }
        if (!holder) return {};
        auto games = holder->find("games");
        if (games == holder->end() || !games->is_object()) return {};

        GameLatencyData out;
        for (const auto& [key, value] : games->items()) {
            if (!value.is_object()) continue;
            GameLatencyGame game;
            game.id = key;
            game.regions = readRegions(value);
            game.servers = readServers(value);
            const std::string fixed = gamejson::memberText(value, "fixedRegion");
            for (const auto& r : game.regions)
                if (!fixed.empty() && r.id == fixed) game.fixedRegion = fixed;
            out.games.insert(key, std::move(game));
        }
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace qx
