/*
 * Pins down how a JSON catalog of games is read: which entries survive, in what order, and which
 * version number is reported. Small builders turn C++ lists into catalog text, and a table of such
 * texts runs through GameProfiles::parse. Two further tables try single strings on cidrOk and
 * processOk. The last tests look at the contents of the parsed games and at load, which reads from
 * a folder given as an argument or set beforehand with setAssetsRoot.
 */
#include "app/core/game/GameProfiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using qx::GameProfiles;
using nlohmann::json;

namespace {

// With no processes the key is left out altogether, while ip_cidr is written even when it is an
// empty list.
json game(const std::string& id, std::vector<std::string> cidrs, std::vector<std::string> procs = {}) {
    json g = {{"id", id}, {"ip_cidr", cidrs}};
    if (!procs.empty()) g["processes"] = procs;
    return g;
}

std::vector<std::string> ranges(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("20." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24");
    return out;
}

std::vector<std::string> exes(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("game" + std::to_string(i) + ".exe");
    return out;
}

// A null version leaves the key out. The parameter is json rather than int so that a case can pass
// text, a fraction or a number too big for int.
std::string catalog(json games, json version = 1) {
    json root = {{"games", std::move(games)}};
    if (!version.is_null()) root["version"] = version;
    return root.dump();
}

struct CatalogCase {
    std::string name;
    std::string text;
    // The test compares this with the parsed keys as a list, so a wrong order fails just as a
    // missing id does.
    std::vector<std::string> ids;  // accepted, in order
    int version;
};

std::vector<CatalogCase> catalogCases() {
    std::vector<CatalogCase> c;
    // An id of 32 characters is kept and one of 33 is dropped. The number 7 and the value true are
    // read as the texts "7" and "true", while null, a missing id, an empty id, capitals and a
    // trailing newline drop the entry.
    c.push_back({"IdRules",
                 catalog(json::array({game("Upper", {"8.8.8.0/24"}), game("", {"8.8.8.0/24"}),
                                      game(std::string(33, 'a'), {"8.8.8.0/24"}), game(std::string(32, 'a'), {"8.8.8.0/24"}),
                                      json{{"id", 7}, {"ip_cidr", {"8.8.8.0/24"}}}, json{{"ip_cidr", {"8.8.8.0/24"}}},
                                      game("ok_id-1", {"8.8.8.0/24"}), game("tail\n", {"8.8.8.0/24"}),
                                      json{{"id", nullptr}, {"ip_cidr", {"8.8.8.0/24"}}}, json{{"id", true}, {"ip_cidr", {"8.8.8.0/24"}}}})),
                 {std::string(32, 'a'), "7", "ok_id-1", "true"},
                 1});
    c.push_back({"FirstOfDuplicateIdWins",
                 catalog(json::array({game("g", {"8.8.8.0/24"}), game("g", {"8.8.8.0/24", "9.9.9.0/24"})})), {"g"}, 1});
    {
        // The limit of 60 counts raw entries, not accepted ones. The string takes the first place,
        // g1 to g59 take places 2 to 60, and g60 is the 61st, so it is dropped although it is
        // valid.
        json games = json::array();
        games.push_back("not an object");
        for (int i = 1; i < 60; ++i) games.push_back(game("g" + std::to_string(i), {"8.8.8.0/24"}));
        games.push_back(game("g60", {"8.8.8.0/24"}));
        std::vector<std::string> ids;
        for (int i = 1; i < 60; ++i) ids.push_back("g" + std::to_string(i));
        c.push_back({"SixtyFirstEntryIgnored", catalog(games), ids, 1});
    }
    // One range too many drops the whole game; the list is not cut down to 400.
    c.push_back({"RangeLimit", catalog(json::array({game("over", ranges(401)), game("at", ranges(400))})), {"at"}, 1});
    // An empty range list is fine as long as processes remain, and here the limit is 10 names.
    c.push_back({"ProcessLimit",
                 catalog(json::array({game("over", {}, exes(11)), game("at", {}, exes(10))})), {"at"}, 1});
    // Both ranges of "bad" are refused and so is its upper-case suffix, which leaves the game with
    // nothing to match on, and it is dropped. "good" gets by on one process name.
    c.push_back({"NothingValidLeft",
                 catalog(json::array({game("bad", {"10.0.0.0/8", "1.1.1.0/24"}, {"x.EXE"}), game("good", {}, {"x.exe"})})),
                 {"good"}, 1});
    {
        auto withDup = ranges(400);
        withDup.push_back(withDup.front());  // 401 items, 400 distinct: kept
        c.push_back({"DuplicatesCountOnceTowardsTheLimit", catalog(json::array({game("dups", withDup)})), {"dups"}, 1});
    }
    // In this row and the four after it the version cannot be used as a non-negative int, so it
    // becomes 0, yet the games are still read. 5000000000, for example, is above the 32-bit
    // maximum of 2147483647.
    c.push_back({"VersionAsTextStillReadsGames", catalog(json::array({game("g", {"8.8.8.0/24"})}), "3"), {"g"}, 0});
    c.push_back({"VersionFraction",
                 catalog(json::array({game("g", {"8.8.8.0/24"})}), 2.5), {"g"}, 0});
    c.push_back({"VersionNegative", catalog(json::array({game("g", {"8.8.8.0/24"})}), -3), {"g"}, 0});
    c.push_back({"VersionBeyondInt", catalog(json::array({game("g", {"8.8.8.0/24"})}), 5000000000LL), {"g"}, 0});
    c.push_back({"VersionMissing", catalog(json::array({game("g", {"8.8.8.0/24"})}), nullptr), {"g"}, 0});
    c.push_back({"GoodVersion", catalog(json::array({game("g", {"8.8.8.0/24"})}), 7), {"g"}, 7});
    // Without a usable games list the result is wholly empty: even the valid version 3 is reported
    // as 0.
    c.push_back({"MissingGames", R"({"version": 3})", {}, 0});
    c.push_back({"GamesNotAList", R"({"version": 3, "games": {"a": {}}})", {}, 0});
    c.push_back({"RootNotObject", R"([{"id": "a", "ip_cidr": ["8.8.8.0/24"]}])", {}, 0});
    c.push_back({"NotJson", "{\"games\": [", {}, 0});
    c.push_back({"Empty", "", {}, 0});
    // The brackets balance, so this is well-formed JSON. What counts is that 100000 levels end in
    // an empty result and do not exhaust the stack.
    c.push_back({"DeepNesting", "{\"games\": [" + std::string(100000, '[') + std::string(100000, ']') + "]}", {}, 0});
    return c;
}

class CatalogParse : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(CatalogParse, AcceptsExactlyTheValidGames) {
    const auto& tc = GetParam();
    const GameProfiles p = GameProfiles::parse(tc.text);
    EXPECT_EQ(p.games.keys(), tc.ids);
    EXPECT_EQ(p.version, tc.version);
}

INSTANTIATE_TEST_SUITE_P(Table, CatalogParse, ::testing::ValuesIn(catalogCases()),
                         [](const auto& info) { return info.param.name; });

struct Check {
    std::string text;
    bool ok;
};

class CidrTest : public ::testing::TestWithParam<Check> {};
TEST_P(CidrTest, Range) { EXPECT_EQ(GameProfiles::cidrOk(GetParam().text), GetParam().ok) << GetParam().text; }
INSTANTIATE_TEST_SUITE_P(
    Table, CidrTest,
    ::testing::Values(Check{"010.1.2.0/24", false}, Check{"1.2.3.0/07", false}, Check{"1.2.3.0/33", false},
                      Check{"256.1.1.0/24", false}, Check{"8.0.0.0/7", false}, Check{"10.1.0.0/16", false},
                      Check{"100.100.0.0/16", false}, Check{"172.20.0.0/16", false}, Check{"224.0.0.0/8", false},
                      Check{"96.0.0.0/8", true}, Check{"64.0.0.0/8", true}, Check{"100.0.0.0/8", false},
                      Check{"1.0.0.0/8", false}, Check{"1.1.1.0/24", false}, Check{"1.0.0.1/32", false},
                      Check{"1.1.2.0/24", true}, Check{"8.8.8.9/24", true}, Check{"0.1.2.0/24", false},
                      Check{"127.0.0.1/32", false}, Check{"169.254.1.0/24", false}, Check{"192.168.1.0/24", false},
                      Check{"255.255.255.255/32", false}, Check{"172.32.0.0/16", true}, Check{"8.8.8.8/32", true},
                      Check{"  8.8.8.0/24 ", true}, Check{"8.8.8.0\n/24", false}, Check{"8.8.8.0/24/", false},
                      Check{"8.8.8/24", false}, Check{"8.8.8.0", false}, Check{"8.8.8.0/", false},
                      Check{"8.8.8.0/8x", false}, Check{"\xd9\xa1.2.3.0/24", false}, Check{"8.8.8.0/008", false},
                      Check{"1234.8.8.0/24", false}, Check{"", false}));

class ProcessTest : public ::testing::TestWithParam<Check> {};
TEST_P(ProcessTest, Name) { EXPECT_EQ(GameProfiles::processOk(GetParam().text), GetParam().ok) << GetParam().text; }
// Up to 64 characters may stand before a lower-case .exe. processOk does not trim, so "a.exe\n"
// fails here, whereas parse accepts " c.exe\n" below because it strips the name first.
INSTANTIATE_TEST_SUITE_P(Table, ProcessTest,
                         ::testing::Values(Check{"Game.EXE", false}, Check{"game", false}, Check{"a/b.exe", false},
                                           Check{std::string(65, 'a') + ".exe", false},
                                           Check{std::string(64, 'a') + ".exe", true},
                                           Check{"My Game_1.2-x.exe", true}, Check{".exe", false},
                                           Check{"a\\b.exe", false}, Check{"a\n.exe", false},
                                           Check{"a.exe\n", false}, Check{"a.exe.exe", true}));

TEST(GameProfiles, KeepsNamesAndOrderAndDropsDuplicates) {
    const std::string text = R"({"version": 2, "games": [
      {"id": "b", "ten": "Bee", "ip_cidr": [" 8.8.8.0/24 ", "8.8.8.0/24", "10.0.0.0/8", 5, "9.9.9.0/24"],
       "processes": ["b.exe", "b.exe", " c.exe\n"], "note": {"any": 1}},
      {"id": "a", "ip_cidr": ["9.9.9.0/24", "7.7.7.0/24"], "processes": []}]})";
    const GameProfiles p = GameProfiles::parse(text);
    ASSERT_EQ(p.games.size(), 2u);
    const auto& b = p.games.at("b");
    EXPECT_EQ(b.name, "Bee");
    EXPECT_EQ(b.cidrs, (std::vector<std::string>{"8.8.8.0/24", "9.9.9.0/24"}));
    EXPECT_EQ(b.processes, (std::vector<std::string>{"b.exe", "c.exe"}));
    EXPECT_TRUE(b.theoTienTrinh());
    const auto& a = p.games.at("a");
    // Game a has no "ten", so its id serves as the name.
    EXPECT_EQ(a.name, "a");
    EXPECT_FALSE(a.theoTienTrinh());

    EXPECT_EQ(p.cidrsFor({"b", "a", "unknown"}), (std::vector<std::string>{"8.8.8.0/24", "9.9.9.0/24", "7.7.7.0/24"}));
    EXPECT_EQ(p.cidrsFor({"a", "b"}), (std::vector<std::string>{"9.9.9.0/24", "7.7.7.0/24", "8.8.8.0/24"}));
    EXPECT_EQ(p.processesFor({"a", "b"}), (std::vector<std::string>{"b.exe", "c.exe"}));
    EXPECT_TRUE(p.cidrsFor({}).empty());
}

TEST(GameProfiles, LoadReadsTheAssetFolderAndFailsEmpty) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("qx_catalog_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "assets/gaming");
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before load opens it.
        std::ofstream(dir / "assets/gaming/game_profiles.json") << catalog(json::array({game("x", {"8.8.8.0/24"})}), 4);
    }
    const GameProfiles p = QCoro::waitFor(GameProfiles::load(dir.string()));
    EXPECT_EQ(p.version, 4);
    EXPECT_EQ(p.games.keys(), std::vector<std::string>{"x"});

    // The same path is now gone. load has to report that as an empty catalog with version 0, not
    // as an exception.
    std::filesystem::remove_all(dir);
    const GameProfiles none = QCoro::waitFor(GameProfiles::load(dir.string()));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.version, 0);

    GameProfiles::setAssetsRoot(QX_SOURCE_DIR);
    const GameProfiles shipped = QCoro::waitFor(GameProfiles::load());
    // The root is shared by later calls of load in this process, so it is changed again as soon as
    // the load has finished, ahead of the checks.
    GameProfiles::setAssetsRoot("");
    EXPECT_GE(shipped.version, 1);
    // The exact count also catches a shipped game that the parser silently drops. Adding or
    // removing a game in the asset means changing this number.
    EXPECT_EQ(shipped.games.size(), 12u);
    for (const auto& [id, g] : shipped.games) {
        // Stricter than the parser, which accepts a game that has either ranges or processes.
        EXPECT_FALSE(g.cidrs.empty()) << id;
        EXPECT_FALSE(g.processes.empty()) << id;
    }
}

}  // namespace
