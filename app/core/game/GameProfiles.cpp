#include "app/core/game/GameProfiles.h"

#include "app/core/game/JsonText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace qx {

namespace {

constexpr int kMaxJsonDepth = 64;  // deeper documents are not catalogs; refuse before recursing

struct Reserved {
    std::uint32_t net;
    int prefix;
};

constexpr std::array<Reserved, 9> kReserved{{
    {0x00000000u, 8},   // 0.0.0.0/8
    {0x0A000000u, 8},   // 10.0.0.0/8
    {0x64400000u, 10},  // 100.64.0.0/10
    {0x7F000000u, 8},   // 127.0.0.0/8
    {0xA9FE0000u, 16},  // 169.254.0.0/16
    {0xAC100000u, 12},  // 172.16.0.0/12
    {0xC0A80000u, 16},  // 192.168.0.0/16
    {0xE0000000u, 4},   // 224.0.0.0/4
    {0xF0000000u, 4},   // 240.0.0.0/4
}};

constexpr std::uint32_t maskOf(int prefix) { return prefix <= 0 ? 0u : 0xFFFFFFFFu << (32 - prefix); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..maxDigits ASCII digits at s[i], without a leading zero (a lone "0" is fine).
bool readNumber(std::string_view s, std::size_t& i, std::size_t maxDigits, std::uint32_t& out) {
    const std::size_t start = i;
    out = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < maxDigits) out = out * 10 + static_cast<std::uint32_t>(s[i++] - '0');
    const std::size_t n = i - start;
    if (n == 0) return false;
    if (n > 1 && s[start] == '0') return false;
    return i >= s.size() || !isDigit(s[i]);  // more digits than allowed
}

std::vector<std::string> readList(const nlohmann::json& entry, const char* key, bool (*ok)(std::string_view)) {
    std::vector<std::string> out;
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_array()) return out;
    for (const auto& item : *it) {
        std::string s = gamejson::trimUnicode(gamejson::jsonText(item));
        if (ok(s)) out.push_back(std::move(s));
    }
    return gamejson::uniqueInOrder(out);
}

}  // namespace

bool GameProfiles::idOk(std::string_view id) {
    if (id.empty() || id.size() > 32) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '-')) return false;
    return true;
}

bool GameProfiles::processOk(std::string_view name) {
    constexpr std::string_view ext = ".exe";
    if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return false;
    const std::string_view stem = name.substr(0, name.size() - ext.size());
    if (stem.size() > 64) return false;
    for (char c : stem)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == ' ' || c == '_' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

bool GameProfiles::cidrOk(std::string_view text) {
    const std::string t = gamejson::trimUnicode(text);
    const std::string_view s = t;
    std::size_t i = 0;
    std::uint32_t n[4] = {};
    for (int k = 0; k < 4; ++k) {
        if (!readNumber(s, i, 3, n[k]) || n[k] > 255) return false;
        const char sep = k < 3 ? '.' : '/';
        if (i >= s.size() || s[i] != sep) return false;
        ++i;
    }
    std::uint32_t p = 0;
    if (!readNumber(s, i, 2, p) || i != s.size()) return false;
    if (p < 8 || p > 32) return false;
    const int prefix = static_cast<int>(p);
    const std::uint32_t a = _ipToInt(n[0], n[1], n[2], n[3]);
    for (const auto& r : kReserved) {
        const std::uint32_t m = maskOf(std::min(prefix, r.prefix));
        if ((a & m) == (r.net & m)) return false;
    }
    const std::uint32_t m = maskOf(prefix);
    for (std::uint32_t resolver : {_ipToInt(1, 1, 1, 1), _ipToInt(1, 0, 0, 1)})
        if ((resolver & m) == (a & m)) return false;
    return true;
}

GameProfiles GameProfiles::parse(std::string_view jsonText) {
    try {
        auto depthGuard = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxJsonDepth) throw std::runtime_error("catalog nested too deeply");
            return true;
        };
        const nlohmann::json root = nlohmann::json::parse(jsonText.begin(), jsonText.end(), depthGuard);
        if (!root.is_object()) return {};
        auto gamesIt = root.find("games");
        if (gamesIt == root.end() || !gamesIt->is_array()) return {};

        GameProfiles out;
        std::size_t looked = 0;
        for (const auto& entry : *gamesIt) {
            if (looked++ >= kMaxEntries) break;
            if (!entry.is_object()) continue;
            std::string id = gamejson::memberText(entry, "id");
            if (!idOk(id) || out.games.contains(id)) continue;
            std::vector<std::string> cidrs = readList(entry, "ip_cidr", &GameProfiles::cidrOk);
            std::vector<std::string> procs = readList(entry, "processes", &GameProfiles::processOk);
            if (cidrs.size() > kMaxCidrs || procs.size() > kMaxProcesses) continue;
            if (cidrs.empty() && procs.empty()) continue;
            auto ten = entry.find("ten");
            std::string name = ten != entry.end() && !ten->is_null() ? gamejson::jsonText(*ten) : id;
            GameProfile g{id, std::move(name), std::move(cidrs), std::move(procs)};
            out.games.insert(std::move(id), std::move(g));
        }
        auto v = root.find("version");
        if (v != root.end() && v->is_number_integer()) {
            // Negative and out-of-range values are "no version".
            if (v->is_number_unsigned()) {
                const auto u = v->get<std::uint64_t>();
                out.version = u >= 1 && u <= static_cast<std::uint64_t>(INT32_MAX) ? static_cast<int>(u) : 0;
            } else {
                const auto s = v->get<std::int64_t>();
                out.version = s >= 1 && s <= INT32_MAX ? static_cast<int>(s) : 0;
            }
        }
        return out;
    } catch (...) {
        return {};
    }
}

std::vector<std::string> GameProfiles::_uniq(const std::vector<std::string>& items) {
    return gamejson::uniqueInOrder(items);
}

std::vector<std::string> GameProfiles::cidrsFor(const std::vector<std::string>& ids) const {
    std::vector<std::string> all;
    for (const auto& id : ids)
        if (const GameProfile* g = games.find(id)) all.insert(all.end(), g->cidrs.begin(), g->cidrs.end());
    return _uniq(all);
}

std::vector<std::string> GameProfiles::processesFor(const std::vector<std::string>& ids) const {
    std::vector<std::string> all;
    for (const auto& id : ids)
        if (const GameProfile* g = games.find(id)) all.insert(all.end(), g->processes.begin(), g->processes.end());
    return _uniq(all);
}

}  // namespace qx
