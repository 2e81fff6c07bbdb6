// The pure decisions of the connection machine, without the bench.
#include "app/core/api/ApiException.h"
#include "app/core/api/TransportError.h"
#include "app/core/state/AppState.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/state/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <system_error>

namespace qx {
namespace {

// Feeds literal inputs to the free decision functions and to static AppState methods, and compares
// the answers with worked results. Several tests walk a table of cases in one loop, and the
// failure message carries the case name or its input so that a broken row can be found. Times are
// plain millisecond numbers passed in, so no clock is needed. The helper here sets a server's id
// and blocked flag and leaves the other fields at their defaults.
ServerModel s(std::string id, bool blocked = false) {
    ServerModel m;
    m.id = std::move(id);
    m.blockedHere = blocked;
    return m;
}

// The limit runs from now: 60 s for a first connection, 40 s for a later one, 25 s once a switch
// was made. After a switch it may not pass session start plus 210 s: at t0 + 190'000 the sum would
// be t0 + 215'000, so t0 + 210'000 is expected. With no known session start the cap falls away.
TEST(ConnectRules, Deadlines) {
    const std::int64_t t0 = 1'000'000;
    struct Case {
        const char* name;
        std::int64_t now;
        // True means a first connection was already made, so the "first connection" row passes
        // false.
        bool first;
        int switches;
        std::optional<std::int64_t> session;
        std::int64_t want;
    } cases[] = {
        {"first connection", t0, false, 0, t0, t0 + 60'000},
        {"later connection", t0, true, 0, t0, t0 + 40'000},
        {"after a switch", t0 + 50'000, true, 1, t0, t0 + 75'000},
        {"after a switch, first device connection", t0 + 50'000, false, 1, t0, t0 + 75'000},
        {"switch late in the session is capped", t0 + 190'000, true, 1, t0, t0 + 210'000},
        {"switch with unknown session start", t0 + 190'000, true, 1, std::nullopt, t0 + 215'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectDeadline(c.now, c.first, c.switches, c.session), c.want) << c.name;
}

TEST(ConnectRules, KeepRetryingBackoff) {
    EXPECT_EQ(healthRetryBackoff(1), 15'000);
    EXPECT_EQ(healthRetryBackoff(2), 30'000);
    EXPECT_EQ(healthRetryBackoff(7), 30'000);
}

TEST(ConnectRules, ProgressApproachesButNeverPasses099) {
    // 0.95 is the distance from 0.02 to 0.97. True closes 6% of it and false 2.2%, plus 0.003,
    // which gives 0.08 and 0.0439.
    EXPECT_NEAR(progressStep(0.02, true), 0.02 + 0.95 * 0.06 + 0.003, 1e-12);
    EXPECT_NEAR(progressStep(0.02, false), 0.02 + 0.95 * 0.022 + 0.003, 1e-12);
    EXPECT_NEAR(progressStep(0.97, true), 0.9718, 1e-12);
    EXPECT_DOUBLE_EQ(progressStep(0.989, true), 0.99);
    double p = 0.02;
    for (int i = 0; i < 2000; ++i) p = progressStep(p, false);
    EXPECT_DOUBLE_EQ(p, 0.99);
}

TEST(ConnectRules, SwitchPolicyEachConditionAloneBlocks) {
    // The defaults must allow a switch; otherwise a refusal below could come from a default and
    // not from the one field its row changes.
    const SwitchConditions ok;
    EXPECT_TRUE(nenDoiMay(ok));
    struct Case {
        const char* name;
        void (*apply)(SwitchConditions&);
    } cases[] = {
        {"manual choice", [](SwitchConditions& c) { c.autoOptimal = false; }},
        {"game mode", [](SwitchConditions& c) { c.gameMode = true; }},
        {"per-app", [](SwitchConditions& c) { c.perApp = true; }},
        {"kill-switch session", [](SwitchConditions& c) { c.keepTunnel = true; }},
        {"recovery running", [](SwitchConditions& c) { c.recovering = true; }},
        {"session began as recovery", [](SwitchConditions& c) { c.sessionRecovery = true; }},
        {"already switched", [](SwitchConditions& c) { c.switchCount = 1; }},
        {"session 150 s old", [](SwitchConditions& c) { c.sessionAgeMs = 150'000; }},
        {"api failure", [](SwitchConditions& c) { c.failKind = ConnectFailKind::api; }},
        {"network failure", [](SwitchConditions& c) { c.failKind = ConnectFailKind::network; }},
    };
    for (const auto& c : cases) {
        SwitchConditions x;
        c.apply(x);
        EXPECT_FALSE(nenDoiMay(x)) << c.name;
    }
    // The age limit is exclusive: 149'999 ms still allows a switch, while 150'000 ms in the table
    // refuses it.
    SwitchConditions young;
    young.sessionAgeMs = 149'999;
    EXPECT_TRUE(nenDoiMay(young));
}

// The pick follows list order and prefers an untried server that is not blocked. Falling back to a
// blocked one needs choChan: with A tried and B blocked the answer is B or none. When the whole
// list is blocked the flag does not matter, and Y is returned even with false.
TEST(ConnectRules, NextServer) {
    const std::vector<ServerModel> abc{s("A"), s("B", true), s("C")};
    const std::vector<ServerModel> ab{s("A"), s("B", true)};
    const std::vector<ServerModel> allBlocked{s("X", true), s("Y", true)};
    auto id = [](const std::optional<ServerModel>& m) { return m ? m->id : std::string("none"); };
    struct Case {
        const char* name;
        const std::vector<ServerModel>* list;
        std::set<std::string> tried;
        bool choChan;
        std::string want;
    } cases[] = {
        {"skips tried and blocked", &abc, {"A"}, true, "C"},
        {"only a blocked one left, allowed", &ab, {"A"}, true, "B"},
        {"only a blocked one left, branded protocol", &ab, {"A"}, false, "none"},
        {"every server blocked: first untried", &allBlocked, {"X"}, false, "Y"},
        {"all tried", &abc, {"A", "B", "C"}, true, "none"},
        {"first untried in order", &abc, {}, false, "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(id(mayKe(*c.list, c.tried, c.choChan)), c.want) << c.name;
    // This form takes no choChan and still returns the blocked B, as mayKe does with true.
    EXPECT_EQ(id(AppState::chonMayKe(ab, {"A"})), "B");
    EXPECT_EQ(id(mayKe({}, {}, true)), "none");
}

TEST(ConnectRules, TunnelDns) {
    struct Case {
        bool adblock;
        std::string address, obfs, dns, want;
    } cases[] = {
        {true, "10.66.3.20/32", "", "9.9.9.9", "10.66.3.1"},
        {true, "10.8.0.7", "", "", "10.8.0.1"},
        {true, "10.66.3.20/32", "Jc = 4", "9.9.9.9", "9.9.9.9"},
        {true, "10.66.3.20/32", "Jc = 4", "", "1.1.1.1"},
        {false, "10.66.3.20/32", "", "", "1.1.1.1"},
        {false, "10.66.3.20/32", "", "8.8.8.8", "8.8.8.8"},
        // Not a valid IPv4 tunnel address: no resolver can be derived from it.
        {true, "", "", "", "1.1.1.1"},
        {true, "fd00::7/128", "", "8.8.8.8", "8.8.8.8"},
        {true, "10.8.0.300/32", "", "", "1.1.1.1"},
        {true, "10.8.0.7/24", "", "", "1.1.1.1"},
        // A list: the rule takes the first IPv4 address in it.
        {true, "10.8.0.7/32, fd00::7/128", "", "9.9.9.9", "10.8.0.1"},
        {true, "fd00::7/128,10.66.3.20/32", "", "", "10.66.3.1"},
        {true, "fd00::7/128, fd00::8/128", "", "8.8.8.8", "8.8.8.8"},
        {true, "10.8.0.7/24, 10.9.0.7/32", "", "", "1.1.1.1"},
        {false, "10.8.0.7/32, fd00::7/128", "", "1.1.1.1, 1.0.0.1", "1.1.1.1, 1.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tunnelDns(c.adblock, c.address, c.obfs, c.dns), c.want) << c.address << " obfs=" << c.obfs;
}

TEST(ConnectRules, FailDetailFoldsSpaceAndCutsAt90Characters) {
    EXPECT_EQ(failDetailText("ApiException", "no\n  answer\tnow"), "API:ApiException:no answer now");
    const std::string longText(200, 'x');
    // The limit covers the prefix too: "API:E:" takes 6 characters and leaves 84, and the ellipsis
    // comes on top of the 90.
    const std::string d = failDetailText("E", longText);
    EXPECT_EQ(d, "API:E:" + std::string(84, 'x') + "…");
    // A cut never splits a multi-byte character.
    const std::string viet = failDetailText("E", std::string(83, 'x') + "ảảả");
    // Characters are counted, not bytes: 6 + 83 + 1 makes 90.
    EXPECT_EQ(viet, "API:E:" + std::string(83, 'x') + "ả…");
    EXPECT_EQ(failDetailText("E", std::string(84, 'x')), "API:E:" + std::string(84, 'x'));
}

// Words are matched inside the text whatever their letter case. Order matters: "network SERVER
// busy" fits two groups and must give no_server, so the server words have to win over the network
// words.
TEST(ConnectRules, FailReasonTable) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"Server not found", "no_server"},
        {"network SERVER busy", "no_server"},
        {"Permission denied", "permission"},
        {"could not prepare", "permission"},
        {"key was revoked", "permission"},
        {"Socket closed", "network"},
        {"Host lookup failed", "network"},
        {"operation timed out", "network"},
        {"no handshake", "tunnel"},
        {"tunnel went away", "tunnel"},
        {"strange", "other"},
    };
    for (const auto& c : cases) EXPECT_EQ(failReason(c.text), c.want) << c.text;
}

TEST(ConnectRules, ErrorKinds) {
    auto api = [](std::optional<int> status, std::string code, std::string msg = "m") {
        return std::make_exception_ptr(ApiException(std::move(msg), status, std::move(code), true));
    };
    // An ApiException is a network failure only when it has neither status nor code; either one
    // alone makes it api.
    EXPECT_EQ(classifyConnectError(api(500, "")), ConnectFailKind::api);
    EXPECT_EQ(classifyConnectError(api(std::nullopt, "X")), ConnectFailKind::api);
    EXPECT_EQ(classifyConnectError(api(std::nullopt, "")), ConnectFailKind::network);
    EXPECT_EQ(classifyConnectError(std::make_exception_ptr(TransportError(TransportError::Kind::Timeout, "t"))),
              ConnectFailKind::network);
    EXPECT_EQ(classifyConnectError(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error)))),
              ConnectFailKind::network);
    EXPECT_EQ(classifyConnectError(std::make_exception_ptr(std::runtime_error("bad"))), ConnectFailKind::api);

    // A code that is present decides alone, so OTHER gives none despite the telling message. Only
    // with an empty code is the message searched, and the phrase may sit anywhere in it. The same
    // phrase in a runtime_error does not count.
    EXPECT_EQ(classifyRegisterBlock(api(409, "SERVER_UNAVAILABLE")), RegisterBlock::serverGone);
    EXPECT_EQ(classifyRegisterBlock(api(409, "OTHER", "Server không khả dụng")), RegisterBlock::none);
    EXPECT_EQ(classifyRegisterBlock(api(409, "", "Lỗi: Server không khả dụng nữa")), RegisterBlock::serverGone);
    EXPECT_EQ(classifyRegisterBlock(api(409, "", "other")), RegisterBlock::none);
    EXPECT_EQ(classifyRegisterBlock(std::make_exception_ptr(std::runtime_error("Server không khả dụng"))),
              RegisterBlock::none);

    EXPECT_EQ(errorTypeName(api(1, "")), "ApiException");
    EXPECT_EQ(errorTypeName(std::make_exception_ptr(std::runtime_error("x"))), "runtime_error");
    EXPECT_EQ(errorText(api(1, "", "bad thing")), "bad thing");
}

TEST(ConnectRules, RoutingChangeNeedsReconnect) {
    const std::set<std::string> ab{"a", "b"}, ba{"b", "a"}, a{"a"};
    EXPECT_TRUE(cungTap(ab, ba));
    EXPECT_FALSE(cungTap(ab, a));
    // A changed flag asks for a reconnect even with equal sets. A changed set does so only while
    // the flag is on: {a, b} to {a} is ignored when both flags are false.
    EXPECT_TRUE(canThietLapLai(ab, false, ab, true));
    EXPECT_TRUE(canThietLapLai(ab, true, ab, false));
    EXPECT_FALSE(canThietLapLai(ab, true, ba, true));
    EXPECT_TRUE(canThietLapLai(ab, true, a, true));
    EXPECT_FALSE(canThietLapLai(ab, false, a, false));
    EXPECT_EQ(sv6("1234567890"), "567890");
    EXPECT_EQ(sv6("abc"), "abc");
}

// One usable address on one adapter is enough. Link-local 169.254 addresses do not count, nor do
// adapters named quorvex- in either letter case, or the tunnel would pass for the physical network
// beneath it.
TEST(ConnectRules, PhysicalNetworkFromAdapters) {
    struct Case {
        const char* name;
        std::vector<NetAdapter> cards;
        bool up;
    } cases[] = {
        {"ethernet", {{"Ethernet", {"192.168.1.20"}}}, true},
        {"tunnel and loopback only", {{"quorvex-ab12cd", {"10.8.0.7"}}, {"Loopback", {"127.0.0.1"}}}, false},
        {"tunnel name in capitals", {{"QuorVex-x", {"10.8.0.7"}}}, false},
        {"link-local only", {{"Wi-Fi", {"169.254.3.4"}}}, false},
        {"no address", {{"Wi-Fi", {}}}, false},
        {"not an address", {{"Wi-Fi", {"garbage"}}}, false},
        {"nothing", {}, false},
        {"second address counts", {{"Wi-Fi", {"169.254.3.4", "10.1.2.3"}}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(physicalNetFromCards(c.cards), c.up) << c.name;
}

TEST(ConnectRules, AllGamesDirect) {
    ServerModel a = s("A");
    GameRouteDecision d;
    d.server = a;
    GameChoice direct;
    direct.gameId = "g1";
    direct.tunnel = false;
    d.choices.insert("g1", direct);
    // The baseline that holds; each of the next five lines changes one argument and must turn the
    // answer to false.
    EXPECT_TRUE(AppState::chiDiThang(false, d, "A", true, true));
    EXPECT_FALSE(AppState::chiDiThang(true, d, "A", true, true));
    EXPECT_FALSE(AppState::chiDiThang(false, d, "B", true, true));
    EXPECT_FALSE(AppState::chiDiThang(false, d, "A", false, true));
    EXPECT_FALSE(AppState::chiDiThang(false, d, "A", true, false));
    EXPECT_FALSE(AppState::chiDiThang(false, std::nullopt, "A", true, true));
    GameChoice tun = direct;
    tun.gameId = "g2";
    tun.tunnel = true;
    d.choices.insert("g2", tun);
    EXPECT_FALSE(AppState::chiDiThang(false, d, "A", true, true));
    GameRouteDecision empty;
    empty.server = a;
    // Having no choices is not the same as all games going direct, so an empty decision gives
    // false.
    EXPECT_FALSE(AppState::chiDiThang(false, empty, "A", true, true));
}

}  // namespace
}  // namespace qx
