// Per-game latency data from any JSON, and the route decision on it with
// pings, direct times and choices drawn from the input.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/game/GameLatencyData.h"
#include "app/core/game/GameRoute.h"
#include "app/core/models/JsonText.h"

#include <cmath>
#include <limits>

namespace {

// Deterministic numbers out of the second field.
class Bytes {
public:
    explicit Bytes(std::string_view s) : s_(s) {}
    unsigned next() { return s_.empty() ? 0u : static_cast<unsigned char>(s_[i_++ % s_.size()]); }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

double oddDouble(unsigned b) {
    switch (b % 8) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -1.0;
        case 3: return 1e300;
        default: return static_cast<double>(b);
    }
}

}  // namespace

// Fields: latency JSON, bytes that pick pings, direct times, choices and the measured time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 2);
    const auto d = qx::GameLatencyData::parse(qx::json::parseOutside(f[0]));
    Bytes b(f[1]);

    std::vector<qx::ServerModel> candidates;
    std::map<std::string, int> ping;
    qx::DirectLatencyMap direct;
    std::vector<std::string> chosen;
    for (const auto& [gid, g] : d.games) {
        QX_FUZZ_CHECK(gid == g.id);
        for (const auto& r : g.regions)
            for (const auto& t : r.targets) QX_FUZZ_CHECK(qx::_isIPv4(t));
        for (const auto& [sid, regions] : g.servers) {
            if (candidates.size() < 16 && ping.find(sid) == ping.end()) {
                qx::ServerModel s;
                s.id = sid;
                candidates.push_back(s);
                const unsigned p = b.next();
                if (p % 5 != 0) ping[sid] = p % 3 == 0 ? qx::kNoPingMs + static_cast<int>(p) : static_cast<int>(p);
            }
            (void)regions;
        }
        for (const auto& r : g.regions) {
            const unsigned x = b.next();
            if (x % 4 != 0) direct[gid][r.id] = x % 4 == 1 ? std::nullopt : std::optional<double>(oddDouble(x));
        }
        if (b.next() % 3 != 0) chosen.push_back(gid);
        if (b.next() % 7 == 0) chosen.push_back(gid);  // a repeated choice
    }
    chosen.push_back("not-a-game");

    const auto decision = qx::chooseGameRoute(candidates, ping, d, direct, chosen);
    if (decision.server) {
        bool known = false;
        for (const auto& s : candidates) known = known || s.id == decision.server->id;
        QX_FUZZ_CHECK(known);
    }
    for (const auto& [gid, c] : decision.choices) {
        QX_FUZZ_CHECK(gid == c.gameId);
        // A game without data keeps the tunnel and names no region.
        if (!d.games.contains(gid) || d.games.at(gid).regions.empty()) QX_FUZZ_CHECK(c.tunnel && c.regionId.empty());
        QX_FUZZ_CHECK(std::find(chosen.begin(), chosen.end(), gid) != chosen.end());
    }
    (void)decision.tunnelGames();
    for (const double measured : {0.0, 20.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(), oddDouble(b.next())}) {
        const auto after = qx::kiemChungSauNoi(decision, measured);
        QX_FUZZ_CHECK(after.choices.size() == decision.choices.size());
        // A choice may only go from tunnel to direct here.
        for (const auto& [gid, c] : after.choices) QX_FUZZ_CHECK(!c.tunnel || decision.choices.at(gid).tunnel);
    }
    return 0;
}
