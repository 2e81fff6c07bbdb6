// Game route, the routes handed to the tunnel, the post-connect game check, the
// catalog chain and the setters of the routing and settings choices.
#include "tests/core/state/ConnectTimeline.h"

#include <functional>

namespace qx::test {
namespace {

const char* kCatalog =
    R"({"version":3,"games":[{"id":"g1","ip_cidr":["45.10.0.0/16"],"processes":["g1.exe"]},)"
    R"({"id":"g2","ip_cidr":["46.20.0.0/16"],"processes":["g2.exe"]}]})";

class RoutingTest : public ConnectTimeline {
protected:
    GameChoice choice(std::string id, bool tunnel, double leg = 10, double direct = 100) {
        GameChoice c;
        c.gameId = std::move(id);
        c.regionId = "r1";
        c.tunnel = tunnel;
        c.legMs = leg;
        c.directMs = direct;
        return c;
    }
    // Game mode with g1 and g2, a fresh automatic decision for A and the catalog loaded.
    AppState& games(bool g1Tunnel, bool g2Tunnel, double g2Direct = 100) {
        AppState& s = ready();
        AppStateTestAccess::gameMode(s) = true;
        AppStateTestAccess::gameIds(s) = {"g1", "g2"};
        GameRouteDecision d;
        d.server = A;
        d.choices.insert("g1", choice("g1", g1Tunnel));
        d.choices.insert("g2", choice("g2", g2Tunnel, 10, g2Direct));
        AppStateTestAccess::gameRoute(s) = d;
        AppStateTestAccess::gameRouteAt(s) = s.now();
        AppStateTestAccess::gameRouteAuto(s) = true;
        AppStateTestAccess::gameCatalog(s) = GameProfiles::parse(kCatalog);
        AppStateTestAccess::gameCatalogAt(s) = s.now();
        return s;
    }
    // The protocol ids of every registration so far, in order.
    std::vector<std::string> registeredProtos() const {
        std::vector<std::string> out;
        for (const auto& c : backend->calls())
            if (c.method == "registerDevice") out.push_back(c.args.substr(0, c.args.find('|')));
        return out;
    }
};

TEST_F(RoutingTest, AllGamesDirectShowsTheNoticeAndStartsNoTunnel) {
    AppState& s = games(false, false);
    press(1'000);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_TRUE(s.gamesDirectNotice());
    EXPECT_EQ(tunnelConnects(), 0);
    EXPECT_EQ(registrations(), 0);
    const auto* ev = telemetry->last("game_direct");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->params["games"], 2);
    // Keeping the games in the tunnel connects and routes both.
    s.vanDiQuaVpn();
    EXPECT_FALSE(s.gamesDirectNotice());
    connectNow();
    ASSERT_EQ(tunnelConnects(), 1);
    EXPECT_EQ(tunnel->connects[0].ranges, (std::vector<std::string>{"45.10.0.0/16", "46.20.0.0/16"}));
    EXPECT_EQ(tunnel->connects[0].programs, (std::vector<std::string>{"g1.exe", "g2.exe"}));
    // Game routing registers for plain WireGuard, once.
    EXPECT_EQ(registeredProtos(), std::vector<std::string>{"wireguard"});
}

TEST_F(RoutingTest, OnlyTheTunnelGamesAreRouted) {
    games(true, false);
    connectNow();
    ASSERT_EQ(tunnelConnects(), 1);
    EXPECT_EQ(tunnel->connects[0].ranges, std::vector<std::string>{"45.10.0.0/16"});
    EXPECT_EQ(tunnel->connects[0].programs, std::vector<std::string>{"g1.exe"});
    EXPECT_TRUE(tunnel->connects[0].perApp.empty());
    EXPECT_EQ(registeredProtos(), std::vector<std::string>{"wireguard"});
    EXPECT_EQ(backend->count("getGameLatencyRaw"), 0);  // the 60 s cached decision was used
}

TEST_F(RoutingTest, PostConnectCheckLosingOneGameReappliesOnce) {
    AppState& s = games(true, true, 30);  // g2 is only 30 ms direct
    probes->icmpMs["10.8.0.1"] = 40;       // tunnel 50 ms for both games
    connectNow();
    clock.advance(30'000);
    EXPECT_EQ(events("game_verify"), 1);
    const auto* ev = telemetry->last("game_verify");
    EXPECT_EQ(ev->params["rtt"], 40);
    EXPECT_EQ(ev->params["bot"], 1);
    EXPECT_EQ(ev->params["con"], 1);
    EXPECT_EQ(s.conn(), VpnConn::on);
    ASSERT_EQ(tunnelConnects(), 2);
    EXPECT_EQ(tunnel->connects[1].ranges, std::vector<std::string>{"45.10.0.0/16"});
    clock.advance(60'000);
    EXPECT_EQ(probes->count("icmpPingMs"), 1);  // the re-applied connection is not checked again
    EXPECT_EQ(tunnelConnects(), 2);
}

TEST_F(RoutingTest, PostConnectCheckLosingAllGamesDisconnects) {
    AppState& s = games(true, true, 30);
    AppStateTestAccess::gameRoute(s)->choices.find("g1")->directMs = 30;
    probes->icmpMs["10.8.0.1"] = 200;
    int shown = 0;
    s.setOnShowWindow([&] { ++shown; });
    connectNow();
    clock.advance(30'000);
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_TRUE(s.gamesDirectNotice());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(telemetry->last("game_verify")->params["con"], 0);
    EXPECT_EQ(tunnelConnects(), 1);
}

TEST_F(RoutingTest, RouteDecisionIsBoundedAndLatestWins) {
    AppState& s = games(true, true);
    AppStateTestAccess::gameRouteAt(s) = s.now() - 61'000;  // too old for a request
    backend->latencyRaw = nlohmann::json::parse(
        R"({"games":{"g1":{"regions":[{"id":"r1","method":"icmp","targets":["8.8.4.4"]}],)"
        R"("servers":{"srv-aaa001":{"r1":20}}}}})");
    probes->tcpMs[A.ipAddress] = 20;
    probes->answerLater("measureDirect", 10'000);  // far past the 3.5 s bound
    auto first = start(s.bestForGame());
    clock.advance(3'400);
    EXPECT_FALSE(first.isReady());
    clock.advance(200);
    ASSERT_TRUE(first.isReady());
    EXPECT_FALSE(wait(first));
    EXPECT_FALSE(s.gameRoute());  // a time-out drops the held decision
    clock.advance(10'000);  // the late measurement ends and is dropped
    EXPECT_FALSE(s.gameRoute());
    // A newer computation makes the older one drop its result.
    probes->answerLater("measureDirect", 500);
    auto older = start(s.bestForGame());
    clock.advance(100);
    auto newer = start(s.bestForGame());
    clock.advance(2'000);
    ASSERT_TRUE(older.isReady() && newer.isReady());
    EXPECT_FALSE(wait(older));
    ASSERT_TRUE(wait(newer));
    EXPECT_EQ(wait(newer)->id, A.id);
    ASSERT_TRUE(s.gameRoute());
}

TEST_F(RoutingTest, CatalogChain) {
    struct Case {
        const char* name;
        std::optional<std::string> storedText;
        nlohmann::json remote;
        bool remoteSlow;
        std::vector<std::string> wantIds;
        bool saved;
    } cases[] = {
        {"remote wins and is stored", std::nullopt,
         nlohmann::json::parse(R"({"version":4,"games":[{"id":"r1","ip_cidr":["47.1.0.0/16"]}]})"), false, {"r1"},
         true},
        {"not modified keeps the stored copy", std::string(kCatalog), nlohmann::json{{"notModified", true}}, false,
         {"g1", "g2"}, false},
        {"slow remote: stored copy", std::string(kCatalog), nlohmann::json::object(), true, {"g1", "g2"}, false},
        {"nothing: the asset", std::nullopt, nlohmann::json::object(), false, {"b1"}, false},
    };
    for (const auto& c : cases) {
        AppState& s = ready();
        storage->data.erase("qx_game_catalog");
        if (c.storedText) run(store->saveGameCatalog(*c.storedText));
        backend->catalogRaw = c.remote;
        if (c.remoteSlow) backend->answerLater("getGameCatalogRaw", 5'000);
        probes->builtin = GameProfiles::parse(R"({"games":[{"id":"b1","ip_cidr":["48.1.0.0/16"]}]})");
        GameProfiles got = run(s.taiDanhSachGame());
        EXPECT_EQ(got.games.keys(), c.wantIds) << c.name;
        ASSERT_TRUE(s.gameCatalogAt()) << c.name;
        EXPECT_FALSE(s.danhSachGameCu()) << c.name;
        std::optional<std::string> now = run(store->getGameCatalog());
        EXPECT_EQ(now && now->find("47.1.0.0/16") != std::string::npos, c.saved) << c.name;
        finish();
    }
}

TEST_F(RoutingTest, GameModeAndPerAppStayExclusive) {
    AppState& s = ready();
    AppStateTestAccess::perApp(s) = true;
    AppStateTestAccess::perAppExes(s) = {"a.exe"};
    connectNow();
    storage->answerLater("write", 100);
    auto done = start(s.setGameMode(true, {"g1"}));
    // Both switches are set before the first write completes.
    EXPECT_TRUE(s.gameMode());
    EXPECT_FALSE(s.perApp());
    EXPECT_FALSE(done.isReady());
    ASSERT_TRUE(clock.advanceUntil([&] { return done.isReady(); }, 20'000));
    EXPECT_EQ(stored("qx_game_on"), "1");
    EXPECT_EQ(stored("qx_perapp_on"), "0");
    EXPECT_EQ(telemetry->last("game_mode")->params["games"], 1);
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(tunnelConnects(), 2);  // the connected tunnel re-applied
    // Per-app back on turns game mode off again.
    run(s.setPerApp(true, {"a.exe"}));
    EXPECT_FALSE(s.gameMode());
    EXPECT_TRUE(s.perApp());
    EXPECT_EQ(stored("qx_game_on"), "0");
}

TEST_F(RoutingTest, SettersStoreThenAnnounce) {
    AppState& s = ready();
    connectNow();
    run(s.setProtocol(s.proto()));  // the same protocol: nothing
    EXPECT_EQ(events("protocol_switch"), 0);
    EXPECT_EQ(tunnelConnects(), 1);
    run(s.setAdBlock(s.adBlock()));  // the same value still re-applies
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(tunnelConnects(), 2);
    EXPECT_EQ(events("adblock_toggle"), 1);
    run(s.setKillSwitch(true));
    EXPECT_TRUE(s.killSwitch());
    EXPECT_EQ(tunnelConnects(), 2);
    run(s.setProtocol("wireguard"));
    ASSERT_TRUE(until(VpnConn::on, 10'000));
    EXPECT_EQ(tunnelConnects(), 3);
    EXPECT_EQ(s.winProto(), "wireguard");
    run(s.setAutoConnectWin(true));
    EXPECT_TRUE(s.autoConnect());
    EXPECT_EQ(telemetry->last("autoconnect_toggle")->params["on"], 1);
}

// A protocol or per-app choice made while connecting is the one the tunnel
// comes up with: the try under way starts again with it, to the same server.
TEST_F(RoutingTest, AChoiceMadeWhileConnectingIsTheOneTheTunnelComesUpWith) {
    struct Case {
        const char* name;
        ConnectPhase when;
        std::function<Task<void>(AppState&)> change;
        std::vector<std::string> protos;  // every registration, in order
        std::vector<std::string> perApp;  // what the tunnel that came up routes
        int tunnelStarts;
    };
    const std::vector<Case> cases = {
        {"protocol, registering", ConnectPhase::trying, [](AppState& s) { return s.setProtocol("wireguard"); },
         {"quorguardx", "wireguard"}, {}, 1},
        {"per-app, registering", ConnectPhase::trying,
         [](AppState& s) { return s.setPerApp(true, {"app.exe"}); }, {"quorguardx", "wireguard"}, {"app.exe"}, 1},
        {"per-app, tunnel called", ConnectPhase::awaitingStage,
         [](AppState& s) { return s.setPerApp(true, {"app.exe"}); }, {"quorguardx", "wireguard"}, {"app.exe"}, 2},
    };
    for (const Case& c : cases) {
        AppState& s = ready();
        if (c.when == ConnectPhase::trying) backend->holdOn("registerDevice");
        if (c.when == ConnectPhase::awaitingStage) tunnel->outcomeDelayMs = 5'000;
        press();
        ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == c.when; }, 5'000)) << c.name;
        auto changed = start(c.change(s));
        clock.advance(100);
        backend->answerNormally("registerDevice");
        tunnel->outcomeDelayMs = 0;
        ASSERT_TRUE(until(VpnConn::on, 20'000)) << c.name;
        clock.advance(10'000);
        EXPECT_TRUE(changed.isReady()) << c.name;
        EXPECT_EQ(s.conn(), VpnConn::on) << c.name;
        EXPECT_EQ(s.server()->id, A.id) << c.name;
        EXPECT_EQ(registeredProtos(), c.protos) << c.name;
        EXPECT_EQ(tunnelConnects(), c.tunnelStarts) << c.name;
        EXPECT_EQ(tunnel->connects.back().perApp, c.perApp) << c.name;
        EXPECT_EQ(s.winProto(), c.protos.back()) << c.name;
        finish();
    }
}

// No connect reads the ad-block switch: a change while connecting is stored and
// announced, and the try under way goes on as it was.
TEST_F(RoutingTest, AdBlockWhileConnectingLeavesTheTryAlone) {
    for (const ConnectPhase when : {ConnectPhase::trying, ConnectPhase::awaitingStage}) {
        const std::string name = toString(when);
        AppState& s = ready();
        const bool was = s.adBlock();
        if (when == ConnectPhase::trying) backend->holdOn("registerDevice");
        if (when == ConnectPhase::awaitingStage) tunnel->outcomeDelayMs = 5'000;
        press();
        ASSERT_TRUE(clock.advanceUntil([&] { return s.phase() == when; }, 5'000)) << name;
        const int g = s.gen();
        const int downs = tunnelDisconnects();
        auto changed = start(s.setAdBlock(!was));
        clock.advance(100);
        EXPECT_TRUE(changed.isReady()) << name;
        EXPECT_EQ(s.gen(), g) << name << ": the try was not restarted";
        backend->answerNormally("registerDevice");
        tunnel->outcomeDelayMs = 0;
        ASSERT_TRUE(until(VpnConn::on, 20'000)) << name;
        EXPECT_EQ(s.adBlock(), !was) << name;
        EXPECT_EQ(stored("qx_adblock"), was ? "0" : "1") << name;
        EXPECT_EQ(events("adblock_toggle"), 1) << name;
        EXPECT_EQ(registrations(), 1) << name;
        EXPECT_EQ(tunnelConnects(), 1) << name;
        EXPECT_EQ(tunnelDisconnects(), downs) << name;
        finish();
    }
}

TEST_F(RoutingTest, LanguageAutoFollowsTheSystem) {
    AppState& s = ready();
    run(s.setLang("fr"));
    EXPECT_EQ(s.lang(), "fr");
    EXPECT_TRUE(stored("qx_lang"));
    systemLang = "de";
    run(s.setLang("auto"));
    EXPECT_EQ(s.lang(), "de");
    EXPECT_EQ(std::string(gLang()), "de");
    EXPECT_FALSE(stored("qx_lang"));
    EXPECT_THROW(run(s.setLang("xx")), std::invalid_argument);
    EXPECT_EQ(s.lang(), "de");
}

}  // namespace
}  // namespace qx::test
