/*
 * Tests how latency data is parsed and how a route is chosen from it. JSON text becomes
 * GameLatencyData; chooseGameRoute combines that with the servers, their pings and the directly
 * measured times. It settles a region for each game, one server for all of them, and then tunnel
 * or direct per game. A table of scenarios covers ties, missing data and margins. The last test
 * hands a finished decision to kiemChungSauNoi, which recomputes the tunnel times with a new ping.
 */
#include "app/core/game/GameRoute.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace qx;
using nlohmann::json;

namespace {

// json::parse throws on broken syntax, so the texts here must be valid JSON; what varies is their
// shape.
GameLatencyData data(const char* text) { return GameLatencyData::parse(json::parse(text)); }

TEST(GameLatencyParse, DropsWhatIsMalformedAndKeepsTheRest) {
    // Faults are dropped at the smallest level that holds them: a bad address costs the target, an
    // unknown method or a missing id costs the region. Methods are case-sensitive, so "ICMP" loses
    // r3, while r4 survives with no targets because its list is a plain string.
    const auto d = data(R"({"data": {"games": {
      "g": {
        "regions": [
          {"id": "r1", "method": "icmp", "targets": ["1.2.3.4", "1.2.3", "1.2.3.256", "01.2.3.4", 5, "1.2.3.4.5", "1.2.3.4\n"]},
          {"id": "r2", "method": "tcp", "targets": ["1.2.3.4"]},
          {"id": "r3", "method": "ICMP"},
          {"id": "", "method": "icmp"},
          {"method": "icmp"},
          "not an object",
          {"id": "r4", "method": "tcp443", "targets": "1.2.3.4", "name": "ignored"}
        ],
        "servers": {"s1": {"r1": 20, "r4": -1, "r9": 3.5, "bad": "7"}, "s2": {"r1": -1}, "s3": "x"},
        "fixedRegion": "r2",
        "ten": "ignored"
      },
      "h": {"regions": "none", "fixedRegion": "r1"},
      "notobj": 3
    }}})");
    // h stays although its regions are not a list; notobj goes because its value is not an object.
    ASSERT_EQ(d.games.keys(), (std::vector<std::string>{"g", "h"}));
    const auto& g = d.games.at("g");
    ASSERT_EQ(g.regions.size(), 2u);
    EXPECT_EQ(g.regions[0], (GameRegion{"r1", "icmp", {"1.2.3.4", "01.2.3.4"}}));
    EXPECT_EQ(g.regions[1], (GameRegion{"r4", "tcp443", {}}));
    // Negative and non-numeric times are dropped. s2 has no times left after that, so it
    // disappears too. r9 stays although no region has that id, so times are not checked against
    // the region list.
    EXPECT_EQ(g.servers, (std::map<std::string, std::map<std::string, double>>{{"s1", {{"r1", 20}, {"r9", 3.5}}}}));
    EXPECT_FALSE(g.fixedRegion.has_value());  // r2 was dropped
    const auto& h = d.games.at("h");
    EXPECT_TRUE(h.regions.empty());
    EXPECT_FALSE(h.fixedRegion.has_value());
}

TEST(GameLatencyParse, RootShapes) {
    // The games may sit at the root or one level down under "data". Other shapes give empty data
    // and no exception.
    EXPECT_EQ(data(R"({"games": {"a": {}}})").games.size(), 1u);
    EXPECT_EQ(data(R"({"data": {"games": {"a": {}}}})").games.size(), 1u);
    EXPECT_TRUE(data(R"({"games": []})").isEmpty());
    EXPECT_TRUE(data(R"({"data": {"games": [1]}})").isEmpty());
    EXPECT_TRUE(data(R"([1, 2])").isEmpty());
    EXPECT_TRUE(data(R"("x")").isEmpty());
    EXPECT_TRUE(data(R"({"data": 3})").isEmpty());
    EXPECT_EQ(data(R"({"games": {"a": {"fixedRegion": "r", "regions": [{"id": "r", "method": "icmp"}]}}})")
                  .games.at("a")
                  .fixedRegion,
              std::optional<std::string>("r"));
}

// Stricter than win::ipv4ToIpAddr about length, since five parts fail here, but leading zeros pass
// in both. The last bad entry is too long for an integer type and must give false, not an
// exception.
TEST(GameLatencyParse, Ipv4Test) {
    for (const char* ok : {"0.0.0.0", "255.255.255.255", "8.8.8.8", "010.1.1.1"}) EXPECT_TRUE(_isIPv4(ok)) << ok;
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1..3.4", ".1.2.3", "1.2.3.", "a.b.c.d", "1.2.3.4 ",
                            " 1.2.3.4", "+1.2.3.4", "1.2.3.-4", "99999999999999999999.1.1.1"})
        EXPECT_FALSE(_isIPv4(bad)) << bad;
}

// The values fit a tenth of the direct time with a floor of 5: 100 gives 10, while 30 would give 3
// and is raised to 5.
TEST(GameRoute, HelpMargin) {
    EXPECT_DOUBLE_EQ(helpMarginMs(100), 10);
    EXPECT_DOUBLE_EQ(helpMarginMs(30), 5);
    EXPECT_DOUBLE_EQ(helpMarginMs(0), 5);
}

// One route scenario: latency data, servers in order, pings, direct times, chosen ids.
struct RouteCase {
    std::string name;
    std::string latency;
    std::vector<std::string> servers;
    std::map<std::string, int> ping;
    std::map<std::string, std::map<std::string, std::optional<double>>> direct;
    std::vector<std::string> chosen;
    // expectations
    std::optional<std::string> server;
    // Compared by position, so the order of the games is part of the expectation.
    std::vector<GameChoice> choices;
};

DirectLatencyMap directMap(const RouteCase& c) {
    DirectLatencyMap m;
    for (const auto& [g, regions] : c.direct)
        for (const auto& [r, ms] : regions) m[g][r] = ms;
    return m;
}

std::vector<ServerModel> serversOf(const RouteCase& c) {
    std::vector<ServerModel> out;
    for (const auto& id : c.servers) {
        ServerModel s;
        s.id = id;
        // A text that differs per server, so the test notices if the chosen record is rebuilt from
        // the id alone.
        s.state = "at " + id;
        out.push_back(s);
    }
    return out;
}

// Neither server is best everywhere: B is closer to r1 (5 against 10), A is closer to r2 (50
// against 60).
const char* kTwoRegions = R"({"games": {"g": {"regions": [
    {"id": "r1", "method": "icmp", "targets": ["1.1.1.2"]}, {"id": "r2", "method": "icmp", "targets": ["1.1.1.3"]}],
    "servers": {"A": {"r1": 10, "r2": 50}, "B": {"r1": 5, "r2": 60}}}}})";

// Games g1..g3, each with one region "r"; A reaches g1, g2 (mean 50); B reaches all three (mean 80).
const char* kCoverage = R"({"games": {
    "g1": {"regions": [{"id": "r", "method": "tcp443"}], "servers": {"A": {"r": 40}, "B": {"r": 70}}},
    "g2": {"regions": [{"id": "r", "method": "tcp443"}], "servers": {"A": {"r": 40}, "B": {"r": 70}}},
    "g3": {"regions": [{"id": "r", "method": "tcp443"}], "servers": {"B": {"r": 80}}}}})";

// The server-to-game times are 0, so the tunnel time equals the ping, which keeps the numbers in
// the cases simple.
const char* kOneGame = R"({"games": {"g": {"regions": [{"id": "r", "method": "icmp"}],
    "servers": {"A": {"r": 0}, "B": {"r": 0}}}}})";

// The order is tunnel time, direct time, server-to-game time, then whether the tunnel is used. The
// tunnel time is the server's ping plus the third value.
GameChoice choice(std::string g, std::string r, std::optional<double> tun, std::optional<double> dir,
                  std::optional<double> leg, bool tunnel) {
    return GameChoice{std::move(g), std::move(r), tun, dir, leg, tunnel};
}

std::vector<RouteCase> routeCases() {
    std::vector<RouteCase> c;
    // The region follows the direct times alone. r2 wins with 25 against 30, although through A it
    // takes 10 + 50 = 60 and r1 would take 20. As 60 is no gain over 25, the game goes direct.
    c.push_back({"SmallerDirectRegionWins", kTwoRegions, {"A"}, {{"A", 10}}, {{"g", {{"r1", 30.0}, {"r2", 25.0}}}}, {"g"},
                 "A", {choice("g", "r2", 60, 25, 50, false)}});
    // On a tie the region listed first is taken. The tunnel then needs 10 + 10 = 20, which is
    // below 30 - 5 = 25, so it is used.
    c.push_back({"EqualDirectTimesTakeFirstRegion", kTwoRegions, {"A"}, {{"A", 10}}, {{"g", {{"r1", 30.0}, {"r2", 30.0}}}},
                 {"g"}, "A", {choice("g", "r1", 20, 30, 10, true)}});
    // r1 is far quicker directly, 1 against 100, yet the fixed region is kept. The tunnel time is
    // 10 + 2 = 12.
    c.push_back({"FixedRegionBeatsDirectTimes",
                 R"({"games": {"g": {"fixedRegion": "r2", "regions": [{"id": "r1", "method": "icmp"}, {"id": "r2", "method": "icmp"}],
                     "servers": {"A": {"r1": 1, "r2": 2}}}}})",
                 {"A"}, {{"A", 10}}, {{"g", {{"r1", 1.0}, {"r2", 100.0}}}}, {"g"}, "A", {choice("g", "r2", 12, 100, 2, true)}});
    // Without direct times the region with the smallest server time is taken, here r1 through B
    // with 5. B then also wins as the server, with 15 against 20 for A.
    c.push_back({"NoDirectTimesSmallestLegOverRegionsAndServers", kTwoRegions, {"A", "B"}, {{"A", 10}, {"B", 10}}, {}, {"g"},
                 "B", {choice("g", "r1", 15, std::nullopt, 5, true)}});
    // C has no times at all, so the first region is the fallback and no server is chosen. The
    // tunnel flag stays true, as it does wherever there is nothing to compare.
    c.push_back({"NoLegsNoDirectFirstRegionAndNoServer", kTwoRegions, {"C"}, {{"C", 10}}, {}, {"g"}, std::nullopt,
                 {choice("g", "r1", std::nullopt, std::nullopt, std::nullopt, true)}});
    // A would be faster, at 50 for g1 and g2, but it has no time to g3. B covers all three with
    // 80, 80 and 90 and wins: coverage is compared before the mean.
    c.push_back({"MoreCoveredGamesBeatsSmallerMean", kCoverage, {"A", "B"}, {{"A", 10}, {"B", 10}}, {}, {"g1", "g2", "g3"},
                 "B", {choice("g1", "r", 80, std::nullopt, 70, true), choice("g2", "r", 80, std::nullopt, 70, true),
                       choice("g3", "r", 90, std::nullopt, 80, true)}});
    // The means are 50.0000000001 for A and 50 for B. So small a difference counts as a tie, and
    // the lower ping, 10 against 20, decides for A.
    c.push_back({"NearlyEqualMeansSmallerPingDecides",
                 R"({"games": {"g": {"regions": [{"id": "r", "method": "icmp"}], "servers": {"A": {"r": 40.0000000001}, "B": {"r": 30}}}}})",
                 {"A", "B"}, {{"A", 10}, {"B", 20}}, {}, {"g"}, "A", {choice("g", "r", 50.0000000001, std::nullopt, 40.0000000001, true)}});
    // The same tie the other way round: B comes later in the list but has the lower ping, 19
    // against 20, so it replaces A.
    c.push_back({"NearlyEqualMeansLaterServerWithSmallerPing",
                 R"({"games": {"g": {"regions": [{"id": "r", "method": "icmp"}], "servers": {"A": {"r": 30.0000000001}, "B": {"r": 31}}}}})",
                 {"A", "B"}, {{"A", 20}, {"B", 19}}, {}, {"g"}, "B", {choice("g", "r", 50, std::nullopt, 31, true)}});
    // With means and pings both equal, a later server does not replace an earlier one, which makes
    // the result depend on list order.
    c.push_back({"EqualMeansEqualPingsEarlierServerStays", kOneGame, {"A", "B"}, {{"A", 20}, {"B", 20}}, {}, {"g"}, "A",
                 {choice("g", "r", 20, std::nullopt, 0, true)}});
    c.push_back({"ClearlySmallerMeanWins", kOneGame, {"A", "B"}, {{"A", 20}, {"B", 19}}, {}, {"g"}, "B",
                 {choice("g", "r", 19, std::nullopt, 0, true)}});
    c.push_back({"NoAnswerPingContributesNothing", kOneGame, {"A", "B"}, {{"A", 99999}, {"B", 500}}, {}, {"g"}, "B",
                 {choice("g", "r", 500, std::nullopt, 0, true)}});
    // The time from A to the region is known, but without a ping A does not count, so even the
    // known part is left out of the choice.
    c.push_back({"MissingPingContributesNothing", kOneGame, {"A"}, {}, {}, {"g"}, std::nullopt,
                 {choice("g", "r", std::nullopt, std::nullopt, std::nullopt, true)}});
    // Margins: leg = ping + backend time.
    auto margin = [](std::string name, double dir, int ping, bool tunnel) {
        // kOneGame adds 0 to the ping, so the ping doubles as the expected tunnel time and a row
        // needs just the two times being compared.
        return RouteCase{name, kOneGame, {"A"}, {{"A", ping}}, {{"g", {{"r", dir}}}}, {"g"}, "A",
                         {choice("g", "r", ping, dir, 0, tunnel)}};
    };
    // The comparison is strict. For a direct time of 100 the margin is 10, so 89 keeps the tunnel
    // and exactly 90 does not.
    c.push_back(margin("Direct100Tunnel89StaysTunnel", 100, 89, true));
    c.push_back(margin("Direct100Tunnel90GoesDirect", 100, 90, false));
    // Here the floor of the margin applies: 30 - 5 = 25, so 26 goes direct and 24 stays in the
    // tunnel.
    c.push_back(margin("Direct30Tunnel26GoesDirect", 30, 26, false));
    c.push_back(margin("Direct30Tunnel24StaysTunnel", 30, 24, true));
    // A direct time alone is not enough to leave the tunnel; there must be a tunnel time to
    // compare it with.
    c.push_back({"DirectTimeButNoLegKeepsTunnel", kOneGame, {"C"}, {{"C", 5}}, {{"g", {{"r", 40.0}}}}, {"g"}, std::nullopt,
                 {choice("g", "r", std::nullopt, 40, std::nullopt, true)}});
    // Games with a region come first, then the rest in the order they were chosen, so nodata moves
    // behind g. Those have an empty region id, no times and the tunnel flag set.
    c.push_back({"UnknownAndRegionlessGamesComeLastWithDefaults",
                 R"({"games": {"g": {"regions": [{"id": "r", "method": "icmp"}], "servers": {"A": {"r": 0}}}, "empty": {"regions": []}}})",
                 {"A"}, {{"A", 7}}, {}, {"nodata", "g", "empty"}, "A",
                 {choice("g", "r", 7, std::nullopt, 0, true), choice("nodata", "", std::nullopt, std::nullopt, std::nullopt, true),
                  choice("empty", "", std::nullopt, std::nullopt, std::nullopt, true)}});
    // A is reachable, but with no game to carry no server is chosen.
    c.push_back({"NoGamesAtAll", kOneGame, {"A"}, {{"A", 7}}, {}, {}, std::nullopt, {}});
    return c;
}

class RouteDecision : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteDecision, ChoosesServerAndRoutes) {
    const auto& tc = GetParam();
    const GameRouteDecision d = chooseGameRoute(serversOf(tc), tc.ping, data(tc.latency.c_str()), directMap(tc), tc.chosen);
    // An assertion rather than an expectation, because the lines below dereference both sides.
    ASSERT_EQ(d.server.has_value(), tc.server.has_value());
    if (d.server) {
        EXPECT_EQ(d.server->id, *tc.server);
        EXPECT_EQ(d.server->state, "at " + *tc.server);  // the whole server record is kept
    }
    // The choices are copied to a list to compare them by position, and each key must match the id
    // stored in its value.
    std::vector<GameChoice> got;
    for (const auto& [id, c] : d.choices) {
        EXPECT_EQ(id, c.gameId);
        got.push_back(c);
    }
    ASSERT_EQ(got.size(), tc.choices.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(tc.choices[i].gameId);
        EXPECT_EQ(got[i].gameId, tc.choices[i].gameId);
        EXPECT_EQ(got[i].regionId, tc.choices[i].regionId);
        // Tunnel times are sums, so they are compared with a tolerance for rounding, after
        // checking that both sides have a value. The direct time is passed through unchanged and
        // can be compared exactly.
        EXPECT_EQ(got[i].tunnelMs.has_value(), tc.choices[i].tunnelMs.has_value());
        if (got[i].tunnelMs && tc.choices[i].tunnelMs) {
            EXPECT_DOUBLE_EQ(*got[i].tunnelMs, *tc.choices[i].tunnelMs);
        }
        EXPECT_EQ(got[i].directMs, tc.choices[i].directMs);
        EXPECT_EQ(got[i].legMs.has_value(), tc.choices[i].legMs.has_value());
        if (got[i].legMs && tc.choices[i].legMs) {
            EXPECT_DOUBLE_EQ(*got[i].legMs, *tc.choices[i].legMs);
        }
        EXPECT_EQ(got[i].tunnel, tc.choices[i].tunnel);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RouteDecision, ::testing::ValuesIn(routeCases()),
                         [](const auto& info) { return info.param.name; });

TEST(GameRoute, TunnelGamesAndCheckAfterConnecting) {
    GameRouteDecision d;
    d.server = ServerModel{};
    d.server->id = "S";
    d.choices.insert("a", choice("a", "r", 40, 40, 20, true));
    d.choices.insert("b", choice("b", "r", 30, 36, 20, true));
    d.choices.insert("c", choice("c", "r", 10, 50, std::nullopt, true));  // no leg: unchanged
    d.choices.insert("d", choice("d", "r", 60, 30, 20, false));           // direct stays direct
    EXPECT_TRUE(d.anyTunnel());
    EXPECT_EQ(d.tunnelGames(), (std::vector<std::string>{"a", "b", "c"}));

    // With a ping of 12 the tunnel time becomes 12 + 20 = 32 for both a and b, replacing 40 and
    // 30. The margin is 5 in both cases, so the limits are 40 - 5 = 35 and 36 - 5 = 31, and b
    // changes to direct.
    const GameRouteDecision k = kiemChungSauNoi(d, 12);
    ASSERT_TRUE(k.server);
    // The server is carried over; the new ping alters tunnel times and flags but does not reopen
    // the choice of server.
    EXPECT_EQ(k.server->id, "S");
    EXPECT_EQ(k.choices.at("a"), choice("a", "r", 32, 40, 20, true));   // 32 < 35
    EXPECT_EQ(k.choices.at("b"), choice("b", "r", 32, 36, 20, false));  // 32 >= 31
    // c has no server-to-game time to add the ping to, so its old tunnel time of 10 stays as well.
    EXPECT_EQ(k.choices.at("c"), d.choices.at("c"));
    EXPECT_EQ(k.choices.at("d"), d.choices.at("d"));
    EXPECT_EQ(k.tunnelGames(), (std::vector<std::string>{"a", "c"}));

    // A measured time that makes the tunnel slow never turns a direct game back.
    const GameRouteDecision slow = kiemChungSauNoi(k, 500);
    EXPECT_FALSE(slow.choices.at("b").tunnel);

    GameRouteDecision none;
    // A decision without choices has no game in the tunnel.
    EXPECT_FALSE(none.anyTunnel());
}

}  // namespace
