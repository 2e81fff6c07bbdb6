// The tunnel driver in virtual time, over an in-memory runner that plays the
// tunnel programs and an IP echo that follows the fake tunnel.
#include "TunnelFakes.h"

#include "base/log/DebugLog.h"
#include "app/core/tunnel/VpnTunnel.h"
#include "platform/ports/MethodChannel.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qx::TunnelStage;
using qx::VpnTunnel;
using qx::WgPeer;
using qx::sim::VirtualClock;
using namespace qx::test;

const std::string kPriv = "cGVlcnByaXZhdGVrZXlwZWVycHJpdmF0ZWtleTAwMDA=";
const std::string kPub = "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDA=";

WgPeer wgPeer() { return WgPeer{kPriv, "10.8.0.7/32", "10.8.0.1", kPub, "vpn.example.net:51820", "", ""}; }
WgPeer realityPeer() {
    WgPeer p;
    p.reality = "vless://id@r.example:443?pbk=K&sni=www.example.org";
    return p;
}

// Exposes the internal steps the tests look at, and records the split-routing seams.
class TestTunnel : public VpnTunnel {
public:
    using VpnTunnel::VpnTunnel;
    using VpnTunnel::_winEgressIp;
    using VpnTunnel::_winHandshake;
    int generation() const { return generation_; }

    bool recordSplit = true;
    std::vector<std::string> splitCalls;

protected:
    qx::Task<void> _winConnectPerApp(WgPeer peer, std::vector<std::string> programs) override {
        if (!recordSplit) return VpnTunnel::_winConnectPerApp(std::move(peer), std::move(programs));
        splitCalls.push_back("perApp " + std::to_string(programs.size()));
        return done();
    }
    qx::Task<void> _winConnectGame(WgPeer peer, std::vector<std::string> ranges,
                                   std::vector<std::string> programs) override {
        if (!recordSplit) return VpnTunnel::_winConnectGame(std::move(peer), std::move(ranges), std::move(programs));
        splitCalls.push_back("game " + std::to_string(ranges.size()) + " " + std::to_string(programs.size()));
        return done();
    }

private:
    static qx::Task<void> done() { co_return; }
};

unsigned modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

class VpnTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qx::setSystemFolderForTests("/sys32");
        qx::setDebugSink([this](const std::string& l) { debug.push_back(l); });
        tunnel = make();
    }
    void TearDown() override {
        tunnel.reset();
        qx::setSystemFolderForTests("");
        qx::setDebugSink({});
    }

    std::unique_ptr<TestTunnel> make(std::string tempDir = {}) {
        VpnTunnel::Options o;
        o.clock = &clock;
        o.httpGet = echo.fetch();
        o.runnerDir = "/runner";
        o.tempDir = tempDir.empty() ? tmp.path().toStdString() : tempDir;
        o.egressUrl = "https://echo.test/";
        o.plugins = &plugins;
        o.probe = probe.probe();
        o.portBinds = [](int) { return true; };
        auto t = std::make_unique<TestTunnel>(runner, o);
        t->stage().connect([this](TunnelStage s) { stages.push_back(s); });
        return t;
    }

    std::shared_ptr<VoidOutcome> connect(WgPeer p, std::vector<std::string> ranges = {},
                                         std::vector<std::string> games = {}, std::vector<std::string> perApp = {}) {
        return observe(tunnel->connect(std::move(p), std::move(ranges), std::move(games), std::move(perApp)));
    }
    // Advances to an absolute virtual time.
    void at(std::int64_t ms) { clock.advance(ms - clock.elapsed()); }
    std::vector<std::string> linesSince(std::size_t from) const {
        auto all = runner.lines();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    std::string conf() const { return tmp.path().toStdString() + "/quorvex.conf"; }
    std::string sbConf() const { return tmp.path().toStdString() + "/quorvex-sb.json"; }

    const std::vector<std::string> stopLines = {"wireguard.exe /uninstalltunnelservice quorvex",
                                                "amneziawg.exe /uninstalltunnelservice quorvex",
                                                "taskkill /F /IM sing-box.exe"};
    QTemporaryDir tmp;
    VirtualClock clock;
    FakeTunnelRunner runner{clock};
    FakeEcho echo{runner};
    qx::test::FakeProbe probe{clock};
    qx::PluginRegistrar plugins;
    Stages stages;
    std::vector<std::string> debug;
    std::unique_ptr<TestTunnel> tunnel;
};

TEST_F(VpnTunnelTest, WireGuardArgvSequenceAndQueriesStopAfterConnected) {
    runner.handshakeAfter = 2;
    auto c = connect(wgPeer());
    clock.runPending();
    EXPECT_EQ(stages, Stages{connecting});
    EXPECT_EQ(runner.lines(), stopLines);  // the stop runs before the 400 ms pause
    at(399);
    EXPECT_EQ(runner.lines().size(), 3u);
    at(400);
    EXPECT_TRUE(c->done);
    EXPECT_TRUE(c->error.empty());
    at(10'000);
    std::vector<std::string> want = stopLines;
    want.push_back("wireguard.exe /installtunnelservice " + conf());
    for (int i = 0; i < 3; ++i) want.push_back("wg.exe show quorvex latest-handshakes");
    EXPECT_EQ(runner.lines(), want);
    EXPECT_EQ(stages, (Stages{connecting, connected}));
    EXPECT_EQ(runner.calls.back().atMs, 400 + 3 * 1500);
    at(60'000);
    EXPECT_EQ(runner.lines().size(), want.size()) << "the watch ends once connected";
    EXPECT_EQ(stages.size(), 2u);

    EXPECT_EQ(readFile(conf()), wgPeer().toConfig());
    EXPECT_EQ(modeOf(conf()), 0600u);
    EXPECT_EQ(echo.lastUrl, "https://echo.test/");
    EXPECT_EQ(echo.lastConnectMs, 4000);
    EXPECT_EQ(echo.lastTotalMs, 6000);
    for (const auto& l : debug) EXPECT_EQ(l.find(kPriv), std::string::npos) << l;
}

TEST_F(VpnTunnelTest, ObfuscatedPeerUsesAmneziaWgTools) {
    WgPeer p = wgPeer();
    p.obfs = "Jc = 4\nJmin = 40\nJmax = 70";
    connect(p);
    at(2000);
    EXPECT_EQ(linesSince(3), (std::vector<std::string>{"amneziawg.exe /installtunnelservice " + conf(),
                                                       "awg.exe show quorvex latest-handshakes"}));
    EXPECT_EQ(stages, (Stages{connecting, connected}));
    EXPECT_NE(readFile(conf()).find("MTU = 1280\nJc = 4\nJmin = 40\nJmax = 70\n\n[Peer]\n"), std::string::npos);
}

TEST_F(VpnTunnelTest, DisconnectDuringThePause) {
    connect(wgPeer());
    at(100);
    observe(tunnel->disconnect());
    at(5000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    std::vector<std::string> want = stopLines;
    want.insert(want.end(), stopLines.begin(), stopLines.end());
    EXPECT_EQ(runner.lines(), want) << "nothing is installed";
}

TEST_F(VpnTunnelTest, TwoQuickConnectsOnlyTheSecondEmits) {
    connect(wgPeer());
    WgPeer second = wgPeer();
    second.endpoint = "second.example.net:51820";
    connect(second);
    at(5000);
    EXPECT_EQ(stages, (Stages{connecting, connecting, connected}));
    EXPECT_EQ(runner.count("wireguard.exe"), 2 + 1);  // two stops, one install
    EXPECT_EQ(readFile(conf()), second.toConfig());
}

TEST_F(VpnTunnelTest, StaleInstallIsTakenBackBeforeTheNewerStop) {
    runner.hang = {"wireguard.exe /installtunnelservice"};
    connect(wgPeer());
    at(1000);  // the first install is running
    connect(wgPeer());
    at(1500);
    EXPECT_EQ(runner.lines().size(), 4u) << "the second stop waits for the running install";
    runner.hang.clear();
    runner.releaseHeld();
    at(8000);
    std::vector<std::string> want = stopLines;
    want.push_back("wireguard.exe /installtunnelservice " + conf());
    want.push_back("wireguard.exe /uninstalltunnelservice quorvex");  // taken back by the stale install
    want.insert(want.end(), stopLines.begin(), stopLines.end());
    want.push_back("wireguard.exe /installtunnelservice " + conf());
    want.push_back("wg.exe show quorvex latest-handshakes");
    EXPECT_EQ(runner.lines(), want);
    EXPECT_EQ(stages, (Stages{connecting, connecting, connected}));
}

TEST_F(VpnTunnelTest, HungInstallThenDisconnectStopsAfterTwentySeconds) {
    runner.hang = {"wireguard.exe /installtunnelservice"};
    connect(wgPeer());
    at(1000);
    observe(tunnel->disconnect());
    at(20'999);
    EXPECT_EQ(runner.lines().size(), 4u);
    EXPECT_EQ(stages, Stages{connecting});
    at(21'000);
    EXPECT_EQ(linesSince(4), stopLines);
    EXPECT_EQ(runner.calls[4].atMs, 21'000);
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    // The install finally returns: it belongs to an old operation and is removed.
    runner.releaseHeld();
    at(30'000);
    EXPECT_EQ(runner.lines().back(), "wireguard.exe /uninstalltunnelservice quorvex");
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    EXPECT_EQ(runner.count("wg.exe"), 0);
}

TEST_F(VpnTunnelTest, WireGuardWatchGivesUpOnThe30thTick) {
    runner.handshakeAfter = 1'000'000;
    connect(wgPeer());
    at(400 + 29 * 1500);
    EXPECT_EQ(runner.count("wg.exe"), 29);
    at(400 + 45'000 - 1);
    EXPECT_EQ(runner.lines().size(), 4u + 29u);
    EXPECT_EQ(stages, Stages{connecting});
    at(400 + 45'000);
    EXPECT_EQ(runner.count("wg.exe"), 30);
    EXPECT_EQ(linesSince(4 + 30), stopLines);
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    at(120'000);
    EXPECT_EQ(runner.count("wg.exe"), 30);
}

TEST_F(VpnTunnelTest, HandshakeWithoutChangedIpIsNotAlive) {
    echo.tunnelChangesIp = false;
    connect(wgPeer());
    at(400 + 45'000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    EXPECT_EQ(echo.requests, 1 + 30);  // ip0, then one per passing handshake
}

TEST_F(VpnTunnelTest, RealityPathHoldsTheEngine) {
    connect(realityPeer());
    at(400);
    EXPECT_EQ(linesSince(3), std::vector<std::string>{"sing-box.exe run -c " + sbConf()});
    ASSERT_NE(runner.runningEngine(), nullptr);
    const std::string doc = readFile(sbConf());
    EXPECT_NE(doc.find(R"("server":"r.example","server_port":443)"), std::string::npos) << doc;
    EXPECT_EQ(modeOf(sbConf()), 0600u);
    at(2399);
    EXPECT_EQ(stages, Stages{connecting});
    at(2400);
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, connected}));
    EXPECT_TRUE(std::filesystem::exists(sbConf())) << "kept after a Reality start";

    const auto before = runner.calls.size();
    auto up = observe(tunnel->isConnected());
    EXPECT_TRUE(up->done && up->value);
    EXPECT_EQ(runner.calls.size(), before) << "a held engine answers without a query";

    auto* engine = runner.runningEngine();
    observe(tunnel->disconnect());
    clock.runPending();
    EXPECT_GT(engine->kills, 0);
    EXPECT_FALSE(std::filesystem::exists(sbConf()));
    EXPECT_EQ(stages, (Stages{connecting, connected, disconnected}));
}

TEST_F(VpnTunnelTest, RealityEngineDeathIsReportedOnTheNextTick) {
    echo.tunnelChangesIp = false;
    connect(realityPeer());
    at(1000);
    runner.runningEngine()->exit(1);
    const auto before = runner.calls.size();
    at(2399);
    EXPECT_EQ(stages, Stages{connecting});
    at(2400);
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    EXPECT_EQ(runner.calls.size(), before) << "nothing is stopped";
    EXPECT_TRUE(std::filesystem::exists(sbConf()));
}

TEST_F(VpnTunnelTest, RealityWatchGivesUpOnThe23rdTick) {
    echo.tunnelChangesIp = false;
    connect(realityPeer());
    at(400 + 22 * 2000);
    EXPECT_EQ(stages, Stages{connecting});
    EXPECT_EQ(echo.requests, 1 + 22);
    at(400 + 46'000);
    clock.runPending();
    EXPECT_EQ(echo.requests, 1 + 23);
    EXPECT_EQ(linesSince(4), stopLines);
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
}

TEST_F(VpnTunnelTest, PathChoice) {
    WgPeer both = realityPeer();
    both.obfs = "Jc = 4";
    connect(both);
    at(500);
    EXPECT_EQ(runner.lines().at(3).rfind("sing-box.exe run", 0), 0u) << "Reality wins over obfs";

    tunnel->splitCalls.clear();
    connect(wgPeer(), {"1.2.3.0/24"}, {}, {"app.exe"});
    connect(wgPeer(), {}, {"game.exe"}, {"app.exe"});
    connect(wgPeer(), {}, {}, {"app.exe", "b.exe"});
    at(3000);
    EXPECT_EQ(tunnel->splitCalls, std::vector<std::string>{"perApp 2"}) << "only the newest connect goes on";

    WgPeer withLink = wgPeer();  // split routing reads the WireGuard fields, never the link
    withLink.reality = realityPeer().reality;
    connect(withLink, {"1.2.3.0/24"}, {"g.exe"}, {"app.exe"});
    at(4000);
    EXPECT_EQ(tunnel->splitCalls.back(), "game 1 1");
}

TEST_F(VpnTunnelTest, SplitRoutingWithAnUnusablePeerEndsDisconnected) {
    tunnel->recordSplit = false;
    WgPeer p = wgPeer();
    p.obfs = "Jc = 4";  // the engine cannot carry an obfuscated peer
    connect(p, {}, {}, {"app.exe"});
    at(1000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    connect(p, {"1.2.3.0/24"}, {}, {});
    at(2000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected, connecting, disconnected}));
    EXPECT_EQ(runner.count("sing-box.exe"), 0);
    EXPECT_FALSE(std::filesystem::exists(sbConf()));
}

TEST_F(VpnTunnelTest, UnusableRealityLinkEndsAtOnce) {
    WgPeer p;
    p.reality = "vless://r.example:443?pbk=K";
    connect(p);
    at(400);
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    EXPECT_EQ(runner.lines(), stopLines);
    EXPECT_FALSE(std::filesystem::exists(sbConf()));
}

TEST_F(VpnTunnelTest, MissingToolEndsDisconnectedAndKeepsTheChain) {
    runner.missing = {"wireguard.exe"};
    connect(wgPeer());
    at(1000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    runner.missing.clear();
    connect(wgPeer());
    at(5000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected, connecting, connected}));

    runner.missing = {"sing-box.exe"};
    connect(realityPeer());
    at(7000);
    EXPECT_EQ(stages.back(), disconnected);
}

TEST_F(VpnTunnelTest, UnwritableConfigRaisesAfterConnecting) {
    tunnel = make(tmp.path().toStdString() + "/no/such/folder");
    auto c = connect(wgPeer());
    at(400);
    EXPECT_TRUE(c->done);
    EXPECT_FALSE(c->error.empty());
    EXPECT_EQ(c->error.find(kPriv), std::string::npos);
    at(60'000);
    EXPECT_EQ(stages, Stages{connecting});
    EXPECT_EQ(runner.lines(), stopLines);

    auto r = connect(realityPeer());
    at(61'000);
    EXPECT_FALSE(r->error.empty());
}

TEST_F(VpnTunnelTest, PeerFieldInjectionWritesNothing) {
    const std::vector<std::pair<const char*, std::function<void(WgPeer&)>>> cases = {
        {"private key", [](WgPeer& p) { p.privateKey = kPriv + "\n[Peer]"; }},
        {"address", [](WgPeer& p) { p.address = "10.8.0.7/32\nPostUp = calc.exe"; }},
        {"dns", [](WgPeer& p) { p.dns = "10.8.0.1\n[Peer]"; }},
        {"public key", [](WgPeer& p) { p.publicKey = "[Peer]"; }},
        {"endpoint", [](WgPeer& p) { p.endpoint = "a.example:1\nAllowedIPs = 0.0.0.0/0"; }},
        {"obfs", [](WgPeer& p) { p.obfs = "Jc = 4\n[Peer]\nPublicKey = x"; }},
        {"obfs key", [](WgPeer& p) { p.obfs = "PostUp = calc.exe"; }},
    };
    for (const auto& [name, spoil] : cases) {
        std::filesystem::remove(conf());
        stages.clear();
        debug.clear();
        const auto before = runner.calls.size();
        WgPeer p = wgPeer();
        spoil(p);
        connect(p);
        at(clock.elapsed() + 5000);
        EXPECT_EQ(stages, (Stages{connecting, disconnected})) << name;
        EXPECT_FALSE(std::filesystem::exists(conf())) << name;
        EXPECT_EQ(runner.calls.size(), before + 3) << name << ": only the stop ran";
        ASSERT_EQ(debug.size(), 1u) << name;
        EXPECT_NE(debug[0].find("peer rejected"), std::string::npos) << debug[0];
        EXPECT_EQ(debug[0].find(kPriv), std::string::npos) << debug[0];
    }
}

// One check in front of every path that writes the peer: the WireGuard file and
// both split-routing documents refuse the same replies.
TEST_F(VpnTunnelTest, HostilePeerIsRefusedOnEveryPath) {
    tunnel->recordSplit = false;
    const std::vector<std::pair<const char*, std::function<void(WgPeer&)>>> replies = {
        {"endpoint port 99999", [](WgPeer& p) { p.endpoint = "vpn.example.net:99999"; }},
        {"4-character public key", [](WgPeer& p) { p.publicKey = "AAAA"; }},
        {"address with a line of its own", [](WgPeer& p) { p.address = "10.8.0.7/32\r\nTable = off"; }},
    };
    struct Path {
        const char* name;
        std::vector<std::string> ranges, games, perApp;
    };
    const Path paths[] = {{"wireguard", {}, {}, {}},
                          {"per-app", {}, {}, {"app.exe"}},
                          {"game ranges", {"1.2.3.0/24"}, {}, {}},
                          {"game processes", {"1.2.3.0/24"}, {"g.exe"}, {}}};
    for (const auto& path : paths) {
        for (const auto& [name, spoil] : replies) {
            const std::string what = std::string(path.name) + ": " + name;
            std::filesystem::remove(conf());
            std::filesystem::remove(sbConf());
            stages.clear();
            const auto before = runner.calls.size();
            WgPeer p = wgPeer();
            spoil(p);
            connect(p, path.ranges, path.games, path.perApp);
            at(clock.elapsed() + 5000);
            EXPECT_EQ(stages, (Stages{connecting, disconnected})) << what;
            EXPECT_FALSE(std::filesystem::exists(conf())) << what;
            EXPECT_FALSE(std::filesystem::exists(sbConf())) << what;
            EXPECT_EQ(runner.calls.size(), before + 3) << what << ": only the stop ran";
        }
    }
}

TEST_F(VpnTunnelTest, StagesAreDeliveredLaterToListenersPresentThen) {
    connect(wgPeer());
    Stages late;
    tunnel->stage().connect([&](TunnelStage s) { late.push_back(s); });  // before delivery
    EXPECT_TRUE(stages.empty());
    clock.runPending();
    EXPECT_EQ(stages, Stages{connecting});
    EXPECT_EQ(late, Stages{connecting});
    at(60'000);  // let the connect finish, so no frame outlives the test
}

TEST_F(VpnTunnelTest, IsConnectedAfterRestartAsksWg) {
    runner.installed = "amneziawg.exe";  // a service left by an earlier run
    auto up = observe(tunnel->isConnected());
    ASSERT_TRUE(up->done);
    EXPECT_TRUE(up->value);
    EXPECT_EQ(runner.lines(), (std::vector<std::string>{"tasklist /FI IMAGENAME eq sing-box.exe /NH",
                                                       "wg.exe show quorvex latest-handshakes"}));
    observe(tunnel->refreshStage());
    clock.runPending();
    EXPECT_EQ(stages, Stages{connected});

    runner.installed.reset();
    EXPECT_FALSE(observe(tunnel->isConnected())->value);
    runner.tasklistOut = "SING-BOX.EXE                  4242 Console 1 20,000 K\r\n";
    EXPECT_TRUE(observe(tunnel->isConnected())->value);
    runner.tasklistOut.clear();
    observe(tunnel->refreshStage());
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connected, disconnected}));
}

TEST_F(VpnTunnelTest, HandshakeOutputs) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"", 0},
        {"  \n", 0},
        {"single", 0},
        {"peer\tabc\n", 0},
        {"peer\t12x\n", 0},
        {"peer\t1700000123\n", 1700000123},
        {"a\t5\nb\t9\n", 9},
        {"peer\t0\n", 0},
    };
    for (const auto& [out, want] : cases) {
        runner.override = [out = out](const FakeTunnelRunner::Call&) {
            return std::optional<qx::ProcessResult>(qx::ProcessResult{true, false, false, 0, out, "", ""});
        };
        auto hs = observe(tunnel->_winHandshake());
        ASSERT_TRUE(hs->done);
        EXPECT_EQ(hs->value, want) << out;
    }
    runner.override = nullptr;
    runner.missing = {"wg.exe"};
    EXPECT_EQ(observe(tunnel->_winHandshake())->value, 0);
}

TEST_F(VpnTunnelTest, EgressAnswers) {
    const std::string ip45(45, '1');
    const std::pair<qx::HttpAnswer, std::optional<std::string>> cases[] = {
        {{true, 200, " 192.0.2.1\r\n"}, "192.0.2.1"},
        {{true, 200, "2001:db8::1"}, "2001:db8::1"},
        {{true, 200, ip45}, ip45},
        {{true, 200, ip45 + "1"}, std::nullopt},
        {{true, 200, ""}, std::nullopt},
        {{true, 200, " \n"}, std::nullopt},
        {{true, 200, "\xc3\x28"}, std::nullopt},  // malformed UTF-8
        {{true, 204, "192.0.2.1"}, std::nullopt},
        {{true, 500, "192.0.2.1"}, std::nullopt},
        {{false, 0, ""}, std::nullopt},
    };
    for (const auto& [answer, want] : cases) {
        echo.fixed = answer;
        auto ip = observe(tunnel->_winEgressIp());
        ASSERT_TRUE(ip->done);
        EXPECT_EQ(ip->value, want) << answer.body;
    }
    echo.hangForever = true;
    auto ip = observe(tunnel->_winEgressIp());
    at(clock.elapsed() + 5999);
    EXPECT_FALSE(ip->done);
    at(clock.elapsed() + 1);
    EXPECT_TRUE(ip->done);
    EXPECT_EQ(ip->value, std::nullopt);
}

TEST(VpnTunnelStatic, ChangedIpTest) {
    using O = std::optional<std::string>;
    EXPECT_FALSE(VpnTunnel::winDaQuaHam(O("a"), std::nullopt));
    EXPECT_FALSE(VpnTunnel::winDaQuaHam(std::nullopt, std::nullopt));
    EXPECT_TRUE(VpnTunnel::winDaQuaHam(std::nullopt, O("a")));
    EXPECT_TRUE(VpnTunnel::winDaQuaHam(O("a"), O("b")));
    EXPECT_FALSE(VpnTunnel::winDaQuaHam(O("a"), O("a")));
}

TEST_F(VpnTunnelTest, LocationsFollowTheRunnerAndTempFolders) {
    EXPECT_EQ(tunnel->_winWg(), "/runner/wireguard.exe");
    EXPECT_EQ(tunnel->_winAwg(), "/runner/amneziawg.exe");
    EXPECT_EQ(tunnel->_winWgCli(), "/runner/wg.exe");
    EXPECT_EQ(tunnel->_winAwgCli(), "/runner/awg.exe");
    EXPECT_EQ(tunnel->_winSb(), "/runner/sing-box.exe");
    EXPECT_EQ(tunnel->_winConf(), conf());
    EXPECT_EQ(tunnel->_winSbConf(), sbConf());
}

qx::Task<std::any> answerNothing() { co_return std::any(); }

TEST_F(VpnTunnelTest, NotificationInfoGoesOverTheChannelAndErrorsAreSwallowed) {
    ASSERT_TRUE(plugins.has(qx::plugin_names::kWireGuard)) << "registered when the tunnel is made";
    std::string method;
    std::map<std::string, std::string> args;
    qx::ChannelRegistry::instance().setHandler(
        "wireguard_tunnel", [&](std::string m, std::any a) -> qx::Task<std::any> {
            method = m;
            args = std::any_cast<std::map<std::string, std::string>>(a);
            return answerNothing();
        });
    EXPECT_TRUE(observe(tunnel->setNotificationInfo("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "Frankfurt"))->error.empty());
    EXPECT_EQ(method, "updateNotifInfo");
    EXPECT_EQ(args, (std::map<std::string, std::string>{{"flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
                                                         {"location", "Frankfurt"}}));
    qx::ChannelRegistry::instance().setHandler("wireguard_tunnel", {});
    auto o = observe(tunnel->setNotificationInfo("f", "l"));
    EXPECT_TRUE(o->done);
    EXPECT_TRUE(o->error.empty());

    EXPECT_TRUE(observe(tunnel->vpnSupported())->value);
    EXPECT_FALSE(observe(tunnel->chanTam())->value);
}

}  // namespace

TEST_F(VpnTunnelTest, RunningProgramsAreListedThroughTheTunnelsRunner) {
    runner.override = [](const FakeTunnelRunner::Call& c) -> std::optional<qx::ProcessResult> {
        if (c.program != "powershell") return std::nullopt;
        qx::ProcessResult r;
        r.started = true;
        r.exitCode = 0;
        r.out = "Steam.exe|C:\\Steam\\steam.exe\r\nchrome.exe|C:\\Chrome\\chrome.exe\r\n";
        return r;
    };
    auto apps = observe(tunnel->winLietKeApp());
    clock.runPending();
    ASSERT_TRUE(apps->done);
    ASSERT_EQ(apps->value.size(), 2u);
    EXPECT_EQ(apps->value[0].name, "chrome.exe");  // sorted by lower-cased name
    ASSERT_FALSE(runner.calls.empty());
    EXPECT_EQ(runner.calls.back().args.back(), qx::kAppListCommand);
    const auto merged = VpnTunnel::gopDanhSachApp(apps->value, {"game.exe"});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_FALSE(merged[1].running);  // "game.exe", saved but not running
}
