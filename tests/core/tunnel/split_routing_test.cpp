// Split routing (per-app and game) in virtual time: the engine launch loop, the
// start-up tick, the supervision and the probe, over the in-memory runner and a
// scripted probe.
#include "TunnelFakes.h"

#include "app/core/config/Deployment.h"
#include "base/log/DebugLog.h"
#include "app/core/tunnel/ProbeCredentials.h"
#include "app/core/tunnel/VpnTunnel.h"
#include "app/core/util/Random.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qx::TunnelStage;
using qx::VpnTunnel;
using qx::WgPeer;
using qx::sim::VirtualClock;
using namespace qx::test;

// The split start begins after the stop and the 400 ms pause; the first launch
// is then, a good launch is known 2 s later, and the start-up tick runs every 2 s.
constexpr std::int64_t kStart = 400;
// 2400 ms, valid only when the first launch holds. Each failed launch moves it by another 2 s, so
// tests with retries count from kStart instead.
constexpr std::int64_t kStarted = kStart + 2000;
// tick(1) is 4400 and tick(20) is 42400, which is 40 s after the launch was found good. The times
// count from the connect, so a test that connects later adds the clock's reading at that moment.
constexpr std::int64_t tick(int n) { return kStarted + 2000 * n; }

WgPeer peer() {
    return WgPeer{"cGVlcnByaXZhdGVrZXlwZWVycHJpdmF0ZWtleTAwMDA=", "10.8.0.7/32", "10.8.0.1",
                  "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDA=", "vpn.example.net:51820", "", ""};
}

// Re-exports the probe and the port search, so tests can run either on its own without a connect.
class TestTunnel : public VpnTunnel {
public:
    using VpnTunnel::VpnTunnel;
    using VpnTunnel::_congTrong;
    using VpnTunnel::_winProbeGame;
    // Fills in the probe data directly instead of through a start. Port 0 stands for no probe.
    void setProbe(std::int64_t port, std::string user, std::string password) {
        probePort_ = port;
        probeUser_ = std::move(user);
        probePassword_ = std::move(password);
    }
    std::int64_t probePort() const { return probePort_; }
};

// done is kept apart from value because false alone could mean either a failed probe or one still
// running. The port starts at -1, which no search can return.
struct Result {
    bool done = false;
    bool value = false;
    int port = -1;
};
// Started by the plain call and not awaited. The shared result is held by value, so it outlives a
// suspension even if the test drops its own copy; the tunnel is only borrowed and must outlive the
// task.
qx::Task<void> probeInto(TestTunnel* t, std::shared_ptr<Result> r) {
    // The value is stored before done is set, so a test that sees done can rely on it.
    r->value = co_await t->_winProbeGame();
    r->done = true;
}

// The random source is borrowed like the tunnel and has to live until the task ends.
qx::Task<void> freePortInto(TestTunnel* t, qx::Random* random, std::shared_ptr<Result> r) {
    r->port = co_await t->_congTrong(*random);
    r->done = true;
}

class SplitRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // The system folder, debug sink and deployment are process-wide, so TearDown has to put
        // them back or they would leak into later tests.
        qx::setSystemFolderForTests("/sys32");
        qx::setDebugSink([this](const std::string& l) { debug.push_back(l); });
        // Saved before the change, because TearDown restores this copy.
        saved = qx::Deployment::current();
        qx::Deployment d = saved;
        // One host feeds both the engine's probe rule and the URL that is asked; the two have to
        // agree for the probe to get through.
        d.probeHost = "probe.example";
        qx::Deployment::setCurrent(d);
        tunnel = make();
    }
    void TearDown() override {
        // The tunnel goes first, while the clock, the fakes and the debug sink it may still use
        // are in place.
        tunnel.reset();
        qx::Deployment::setCurrent(saved);
        qx::setSystemFolderForTests("");
        // The sink captures this fixture, so it must be gone before the fixture is.
        qx::setDebugSink({});
    }

    // Builds a tunnel over the fixture's fakes. Only the folder for the engine file can be
    // replaced; an empty string means the temporary folder.
    std::unique_ptr<TestTunnel> make(std::string tempDir = {}) {
        VpnTunnel::Options o;
        o.clock = &clock;
        o.httpGet = echo.fetch();
        o.runnerDir = "/runner";
        o.tempDir = tempDir.empty() ? tmp.path().toStdString() : tempDir;
        o.egressUrl = "https://echo.test/";
        o.plugins = &plugins;
        o.probe = probe.probe();
        // Each port asked about is recorded, whatever the answer. portsBind is read at the time of
        // the call, so a test can change it after the tunnel was built.
        o.portBinds = [this](int port) {
            triedPorts.push_back(port);
            return portsBind;
        };
        auto t = std::make_unique<TestTunnel>(runner, o);
        // Appends to the same list for each tunnel made, so a test that starts a second run clears
        // it first.
        t->stage().connect([this](TunnelStage s) { stages.push_back(s); });
        return t;
    }

    // With both address lists empty, the process name alone selects per-app routing.
    std::shared_ptr<qx::test::VoidOutcome> connectPerApp() { return observe(tunnel->connect(peer(), {}, {}, {"app.exe"})); }
    // Takes an absolute time from the clock's zero, not a step and not a time since the last
    // connect.
    void at(std::int64_t ms) { clock.advance(ms - clock.elapsed()); }
    // Counts launch attempts: one that fails because the program is missing is included.
    int engineLaunches() const { return runner.count("sing-box.exe"); }
    std::vector<std::int64_t> launchTimes() const {
        std::vector<std::int64_t> out;
        for (const auto& c : runner.calls)
            if (c.program == "sing-box.exe") out.push_back(c.atMs);
        return out;
    }
    // Each connect runs one stop of its own first, so 1 after a single connect means nothing else
    // was torn down.
    int stops() const { return runner.count("taskkill"); }
    std::string sbConf() const { return tmp.path().toStdString() + "/quorvex-sb.json"; }

    QTemporaryDir tmp;
    // Declared ahead of the fakes that are built from it, since members are initialised in this
    // order and destroyed in reverse.
    VirtualClock clock;
    FakeTunnelRunner runner{clock};
    qx::test::FakeEcho echo{runner};
    FakeProbe probe{clock};
    qx::PluginRegistrar plugins;
    qx::Deployment saved;
    bool portsBind = true;
    std::vector<int> triedPorts;
    Stages stages;
    std::vector<std::string> debug;
    std::unique_ptr<TestTunnel> tunnel;
};

TEST_F(SplitRoutingTest, EngineThatKeepsExitingIsLaunchedThreeTimes) {
    // Shorter than the 2 s after which a launch is judged, so each attempt fails.
    runner.engineLifeMs = 1000;
    connectPerApp();
    // One millisecond before the third launch is judged, so the start must still be undecided.
    at(kStart + 6000 - 1);
    EXPECT_EQ(stages, Stages{connecting});
    at(kStart + 6000);
    clock.runPending();
    // The launches are 2 s apart although the engine dies after 1 s: the exit is acted on when the
    // wait ends, not when it happens.
    EXPECT_EQ(launchTimes(), (std::vector<std::int64_t>{kStart, kStart + 2000, kStart + 4000}));
    EXPECT_EQ(runner.lines().back(), "sing-box.exe run -c " + sbConf());
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    // Long enough for dozens of start-up ticks, had the loop been started.
    at(120'000);
    EXPECT_TRUE(probe.requests.empty()) << "no tick was started";
    EXPECT_EQ(engineLaunches(), 3);
    EXPECT_EQ(stops(), 1) << "only the connect's own stop";
}

TEST_F(SplitRoutingTest, EngineThatSurvivesTheSecondLaunchIsProbedFourSecondsLater) {
    runner.engineLifeMs = 1000;
    connectPerApp();
    // Lets the first launch happen with the 1 s life. Changing the life any earlier would make
    // that launch survive too.
    at(kStart);
    runner.engineLifeMs = -1;  // the second launch stays up
    // The second launch is at 2400, known good at 4400 and first probed at 6400; this stops at
    // 6399.
    at(kStart + 4000 + 2000 - 1);
    EXPECT_EQ(launchTimes(), (std::vector<std::int64_t>{kStart, kStart + 2000}));
    EXPECT_TRUE(probe.requests.empty());
    at(kStart + 2000 + 4000);
    ASSERT_EQ(probe.atMs, std::vector<std::int64_t>{kStart + 2000 + 4000});
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, connected}));
    EXPECT_EQ(engineLaunches(), 2);
}

TEST_F(SplitRoutingTest, StopDuringTheLaunchWaitKillsTheEngineAndEmitsNothing) {
    connectPerApp();
    at(kStart + 1000);
    // Taken before the disconnect, because afterwards no engine is running to be looked up.
    qx::test::FakeChild* engine = runner.runningEngine();
    ASSERT_NE(engine, nullptr);
    tunnel->disconnect();
    at(kStart + 1500);
    EXPECT_GT(engine->kills, 0);
    // Well past the 2400 ms at which the launch would have been judged. The abandoned start must
    // not wake up and launch again, probe or report.
    at(60'000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected})) << "the disconnect's own stage only";
    EXPECT_EQ(engineLaunches(), 1);
    EXPECT_TRUE(probe.requests.empty());
    // The file holds the private key, so an interrupted start has to remove it as well.
    EXPECT_FALSE(std::filesystem::exists(sbConf()));
}

TEST_F(SplitRoutingTest, EngineFileHoldsTheProbeInboundAndGoesTwoSecondsAfterTheStart) {
    connectPerApp();
    // Halfway through the file's 2 s of life after the good launch, so it can still be examined.
    at(kStarted + 1000);
    ASSERT_TRUE(std::filesystem::exists(sbConf()));
    struct stat st {};
    ASSERT_EQ(::stat(sbConf().c_str(), &st), 0);
    // Owner access only, since the document contains the WireGuard key and the probe password. The
    // mask drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Parsed now because the file is deleted before the probe request exists to be compared with
    // it.
    const auto doc = nlohmann::json::parse(readFile(sbConf()));
    at(kStarted + 2000 - 1);
    EXPECT_TRUE(std::filesystem::exists(sbConf()));
    at(kStarted + 2000);
    EXPECT_FALSE(std::filesystem::exists(sbConf()));

    // The probe uses exactly what the document told the engine.
    ASSERT_EQ(probe.requests.size(), 1u);
    const auto& rq = probe.requests[0];
    // Index 0 is the tun, so the probe inbound is the second entry.
    const auto& in = doc["inbounds"][1];
    EXPECT_EQ(in["tag"], "probe-in");
    EXPECT_EQ(in["listen"], "127.0.0.1");
    EXPECT_EQ(in["listen_port"], rq.proxyPort);
    EXPECT_EQ(in["users"][0]["username"], rq.user);
    EXPECT_EQ(in["users"][0]["password"], rq.password);
    // The first two rules are sniff and hijack-dns, which puts the probe rule at index 2.
    EXPECT_EQ(doc["route"]["rules"][2]["domain"][0], "probe.example");
    EXPECT_EQ(rq.url, "https://probe.example/generate_204");
    EXPECT_EQ(rq.realm, "sing-box");
    EXPECT_EQ(rq.connectMs, 4000);
    EXPECT_EQ(rq.totalMs, 8000);
}

TEST_F(SplitRoutingTest, GameRoutingWritesTheGameDocument) {
    // Ranges and a process name are both given. The route_address checked below exists only in the
    // by-ranges form, so here the ranges decide and app.exe does not.
    tunnel->connect(peer(), {"203.0.113.0/24"}, {}, {"app.exe"});
    at(kStart);
    const auto doc = nlohmann::json::parse(readFile(sbConf()));
    EXPECT_EQ(doc["inbounds"][0]["route_address"], (nlohmann::json{"203.0.113.0/24", "10.8.0.1/32"}));
    EXPECT_EQ(doc["inbounds"][1]["tag"], "probe-in");
    at(tick(1));
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, connected}));
}

TEST_F(SplitRoutingTest, CredentialsAndPortAreFreshPerStartAndNeverLogged) {
    std::vector<qx::ProxyProbeRequest> seen;
    // The second connect comes while the first tunnel is still up, so it also covers replacing a
    // running session.
    for (int i = 0; i < 2; ++i) {
        connectPerApp();
        // tick() counts from the connect, so the present time is added; the second round starts at
        // about 4.4 s.
        at(clock.elapsed() + tick(1));
        ASSERT_FALSE(probe.requests.empty());
        seen.push_back(probe.requests.back());
    }
    // The user is "qx" plus a number in base 36. Seven digits suffice for 32 bits, as 0xFFFFFFFF
    // is "1z141z3".
    const std::regex user("qx[0-9a-z]{1,7}"), password("[0-9a-z]{24}");
    for (const auto& rq : seen) {
        EXPECT_TRUE(std::regex_match(rq.user, user)) << rq.user;
        // Seven base-36 digits can reach about 78 billion, far beyond 32 bits, so the pattern
        // alone would let too large a number pass.
        EXPECT_LE(std::stoull(rq.user.substr(2), nullptr, 36), 0xFFFFFFFFull);
        EXPECT_TRUE(std::regex_match(rq.password, password)) << rq.password;
        EXPECT_GE(rq.proxyPort, 39000);
        EXPECT_LE(rq.proxyPort, 40999);
        // Runs after both starts, so each set of credentials is looked for in the log of the whole
        // test.
        for (const auto& l : debug) {
            EXPECT_EQ(l.find(rq.password), std::string::npos) << l;
            EXPECT_EQ(l.find(rq.user), std::string::npos) << l;
        }
    }
    EXPECT_NE(seen[0].password, seen[1].password);
    EXPECT_NE(seen[0].user, seen[1].user);

    tunnel->disconnect();
    clock.runPending();
    // Port 0 also makes a later probe fail without sending a request.
    EXPECT_EQ(tunnel->probePort(), 0) << "a stop clears the probe data";
}

TEST_F(SplitRoutingTest, NoFreePortInEightTriesEndsDisconnected) {
    // Set after the tunnel was built; it still works because the callback reads the flag on each
    // call.
    portsBind = false;
    connectPerApp();
    at(kStarted + 10'000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    // The port belongs in the engine's document, so without one there is nothing to launch.
    EXPECT_EQ(engineLaunches(), 0);
    ASSERT_EQ(triedPorts.size(), 8u);
    for (int p : triedPorts) {
        EXPECT_GE(p, 39000);
        EXPECT_LE(p, 40999);
    }
}

TEST_F(SplitRoutingTest, FreePortIsTheFirstThatBinds) {
    int calls = 0;
    // A fixed seed makes the picks the same on every run.
    qx::SeededRandom seeded(7);
    // Only the third pick binds.
    VpnTunnel::Options o;
    o.clock = &clock;
    o.httpGet = echo.fetch();
    o.runnerDir = "/runner";
    o.tempDir = tmp.path().toStdString();
    o.plugins = &plugins;
    o.probe = probe.probe();
    o.portBinds = [&](int port) {
        triedPorts.push_back(port);
        // Refuses two picks and accepts the third, so a correct search asks exactly three times.
        return ++calls == 3;
    };
    TestTunnel t(runner, o);
    auto r = std::make_shared<Result>();
    freePortInto(&t, &seeded, r);
    ASSERT_TRUE(r->done);
    ASSERT_EQ(triedPorts.size(), 3u);
    // The port returned must be the very one that was accepted, not a new pick made afterwards.
    EXPECT_EQ(r->port, triedPorts[2]);
}

TEST(LoopbackPortBinds, TakenPortDoesNotBind) {
    QTcpServer holder;
    // Port 0 lets the system choose a free port, so the test does not depend on a fixed number
    // being unused.
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const int port = holder.serverPort();
    EXPECT_FALSE(qx::loopbackPortBinds(port));
    holder.close();
    EXPECT_TRUE(qx::loopbackPortBinds(port));
    // Binding to 0 would succeed at socket level, as it asks for any free port, so it needs a
    // refusal of its own.
    EXPECT_FALSE(qx::loopbackPortBinds(0));
    // Above 65535. Cut to 16 bits it would turn into 4464, which might well bind.
    EXPECT_FALSE(qx::loopbackPortBinds(70000));
}

TEST(ProbeCredentials, Base36) {
    EXPECT_EQ(qx::toBase36(0), "0");
    EXPECT_EQ(qx::toBase36(35), "z");
    EXPECT_EQ(qx::toBase36(36), "10");
    // The largest 32-bit value, seven digits long.
    EXPECT_EQ(qx::toBase36(0xFFFFFFFFull), "1z141z3");
}

TEST_F(SplitRoutingTest, ProbeAnswers) {
    tunnel->setProbe(39123, "qxabc", "pw");
    // Only 200 and 204 count as working. A redirect, a proxy login demand, a server error and a
    // failed request all count as failures.
    const std::pair<FakeProbe::Entry, bool> cases[] = {
        {FakeProbe::status(204), true},  {FakeProbe::status(200), true},  {FakeProbe::status(302), false},
        {FakeProbe::status(407), false}, {FakeProbe::status(500), false}, {FakeProbe::failure(), false},
    };
    for (const auto& [entry, want] : cases) {
        probe.script = {entry};
        auto r = std::make_shared<Result>();
        probeInto(tunnel.get(), r);
        ASSERT_TRUE(r->done);
        EXPECT_EQ(r->value, want) << entry.answer.status;
    }
    EXPECT_EQ(probe.requests.back().proxyPort, 39123);

    // A probe that never answers counts as failed after 8 s.
    probe.script = {FakeProbe::held(qx::HttpAnswer{true, 204, ""})};
    auto r = std::make_shared<Result>();
    probeInto(tunnel.get(), r);
    at(clock.elapsed() + 7999);
    EXPECT_FALSE(r->done);
    at(clock.elapsed() + 1);
    ASSERT_TRUE(r->done);
    EXPECT_FALSE(r->value);

    // Without a port there is nothing to ask.
    const auto before = probe.requests.size();
    tunnel->setProbe(0, "", "");
    auto none = std::make_shared<Result>();
    probeInto(tunnel.get(), none);
    EXPECT_TRUE(none->done);
    EXPECT_FALSE(none->value);
    // The count is unchanged: the probe returned false without sending anything.
    EXPECT_EQ(probe.requests.size(), before);
}

TEST_F(SplitRoutingTest, QuickFailingProbesGiveUpOnTheTwentiethTick) {
    // Answers each request once the script is empty; here there is no script, so every probe fails
    // at once.
    probe.otherwise = FakeProbe::status(503);
    connectPerApp();
    // 19 failures are not enough. At 2 s a tick, the 40 s limit is reached on the twentieth.
    at(tick(20) - 1);
    EXPECT_EQ(probe.requests.size(), 19u);
    EXPECT_EQ(stops(), 1);
    at(tick(20));
    clock.runPending();
    EXPECT_EQ(probe.requests.size(), 20u);
    // One stop from the connect and one from giving up.
    EXPECT_EQ(stops(), 2) << "stop and report";
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    // Another 40 s pass without a probe, so the tick loop has really ended.
    at(tick(40));
    EXPECT_EQ(probe.requests.size(), 20u);
}

TEST_F(SplitRoutingTest, SupervisionNeedsTwoFailuresInARow) {
    struct Case {
        const char* name;
        std::vector<int> statuses;  // supervision probes, every 30 s
        int endsAfter;              // probes until stop and report, 0 = stays up
    };
    // Traced for the last row: 407 is one failure, 204 clears it, 302 is one again and 503 the
    // second in a row, so the fifth probe ends the tunnel. In the first row the success in the
    // middle keeps the count from reaching two.
    const Case cases[] = {
        {"fail success fail", {503, 204, 503}, 0},
        {"fail fail", {503, 503}, 2},
        {"success fail success fail fail", {200, 407, 204, 302, 503}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one tunnel, clock and set of fakes, so the records are emptied and stops
        // are compared with a count taken beforehand.
        stages.clear();
        probe.requests.clear();
        probe.script = {FakeProbe::status(204)};  // the start-up probe
        for (int s : c.statuses) probe.script.push_back(FakeProbe::status(s));
        probe.otherwise = FakeProbe::status(204);
        const std::int64_t t0 = clock.elapsed();
        const int stopsBefore = stops();
        connectPerApp();
        at(t0 + tick(1));
        clock.runPending();
        ASSERT_EQ(stages, (Stages{connecting, connected}));
        // Moves in steps of 30 s from the moment of connecting, so each supervision probe is
        // answered before the next is due.
        for (std::size_t i = 0; i < c.statuses.size(); ++i) at(t0 + tick(1) + 30'000 * static_cast<int>(i + 1));
        clock.runPending();
        // One start-up probe plus one for each status in the row.
        EXPECT_EQ(probe.requests.size(), 1 + c.statuses.size());
        if (c.endsAfter == 0) {
            EXPECT_EQ(stages, (Stages{connecting, connected}));
            EXPECT_EQ(stops(), stopsBefore + 1);
        } else {
            EXPECT_EQ(stages, (Stages{connecting, connected, disconnected}));
            EXPECT_EQ(stops(), stopsBefore + 2);
            // Four more supervision intervals, none of which may send a probe.
            at(clock.elapsed() + 120'000);
            EXPECT_EQ(probe.requests.size(), 1 + c.statuses.size()) << "supervision ended";
        }
        // Brings each case back to disconnected. The stage this adds is cleared at the top of the
        // next round.
        tunnel->disconnect();
        at(clock.elapsed() + 1000);
    }
}

TEST_F(SplitRoutingTest, SlowFailingProbeAfterConnectedDoesNotTearItDown) {
    // Ticks 1-18 fail at once, tick 19 (38 s) fails slowly, tick 20 (40 s)
    // succeeds while it runs; tick 19's failure then lands after 40 s.
    for (int i = 1; i <= 18; ++i) probe.script.push_back(FakeProbe::status(503));
    // Kept open until the test releases it, so it is still running when tick 20 sends its own
    // probe.
    probe.script.push_back(FakeProbe::held(qx::HttpAnswer{true, 503, ""}));
    probe.script.push_back(FakeProbe::status(204));
    connectPerApp();
    at(tick(20));
    clock.runPending();
    ASSERT_EQ(stages, (Stages{connecting, connected}));
    // Tick 19's probe is still open after the tunnel was reported connected, which is the overlap
    // under test.
    ASSERT_EQ(probe.heldCount(), 1u);
    probe.release();
    clock.runPending();
    at(tick(20) + 1000);
    EXPECT_EQ(stages, (Stages{connecting, connected}));
    EXPECT_EQ(stops(), 1) << "the connected tunnel stays up";
    EXPECT_NE(runner.runningEngine(), nullptr);
    // The first supervision probe comes 30 s after the success on tick 20; the late failure
    // neither moved nor cancelled it.
    at(tick(20) + 30'000);
    EXPECT_EQ(probe.atMs.back(), tick(20) + 30'000) << "and stays supervised";
}

TEST_F(SplitRoutingTest, SlowFailingProbeStillGivesUpBeforeConnected) {
    // Tick 19's slow failure returns after 40 s with nothing connected.
    for (int i = 1; i <= 18; ++i) probe.script.push_back(FakeProbe::status(503));
    probe.script.push_back(FakeProbe::held(qx::HttpAnswer{true, 503, ""}));
    // Tick 20 is held as well, so nothing has succeeded when tick 19's answer arrives.
    probe.script.push_back(FakeProbe::held(qx::HttpAnswer{true, 503, ""}));
    connectPerApp();
    at(tick(20) + 100);
    // Passing 40 s does not end the start by itself; giving up waits for a failed probe to come
    // back.
    EXPECT_EQ(stops(), 1);
    probe.release();  // tick 19's: the accumulated time is 40 s by now
    clock.runPending();
    EXPECT_EQ(stops(), 2);
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    probe.release();  // tick 20's arrives after the stop: ignored
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
}

TEST_F(SplitRoutingTest, LateSuccessConfirmsAgainAndRestartsTheSupervision) {
    // Tick 1 is left hanging and tick 2 succeeds, so two good answers arrive for one start.
    probe.script = {FakeProbe::held(qx::HttpAnswer{true, 204, ""}), FakeProbe::status(204)};
    connectPerApp();
    at(tick(2));
    clock.runPending();
    ASSERT_EQ(stages, (Stages{connecting, connected}));
    at(tick(2) + 1000);  // within the held probe's 8 s
    probe.release();
    clock.runPending();
    // The late success reports connected a second time, so listeners have to cope with a repeated
    // stage.
    EXPECT_EQ(stages, (Stages{connecting, connected, connected}));
    const auto before = probe.requests.size();
    // 30 s after the first success is only 29 s after the second, and supervision now counts from
    // the second: its probe is due at tick(2) + 31 s.
    at(tick(2) + 30'000);
    EXPECT_EQ(probe.requests.size(), before) << "the first supervision was replaced";
    at(tick(2) + 31'000);
    EXPECT_EQ(probe.requests.size(), before + 1);
}

TEST_F(SplitRoutingTest, EngineThatDiesLaterIsReportedWithoutAStop) {
    // During the start-up tick.
    probe.otherwise = FakeProbe::status(503);
    connectPerApp();
    at(tick(2));
    // The exit falls between two ticks and is noticed on the next one, before a probe is sent.
    runner.runningEngine()->exit(1);
    at(tick(3));
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    EXPECT_EQ(probe.requests.size(), 2u) << "no probe without an engine";
    // The engine is already gone, so only the connect's own stop is counted.
    EXPECT_EQ(stops(), 1);

    // During the supervision.
    stages.clear();
    probe.otherwise = FakeProbe::status(204);
    const std::int64_t t0 = clock.elapsed();
    connectPerApp();
    at(t0 + tick(1));
    clock.runPending();
    ASSERT_EQ(stages, (Stages{connecting, connected}));
    // Under supervision the exit goes unnoticed until the next 30 s check, which again reports it
    // without probing.
    runner.runningEngine()->exit(1);
    const auto probes = probe.requests.size();
    at(t0 + tick(1) + 30'000);
    clock.runPending();
    EXPECT_EQ(stages, (Stages{connecting, connected, disconnected}));
    EXPECT_EQ(probe.requests.size(), probes);
    EXPECT_EQ(stops(), 2) << "only the two connects' stops";
}

TEST_F(SplitRoutingTest, LateSuccessAfterTheEngineDiedIsNotConnected) {
    // A good answer held back, so it can arrive after the engine is dead.
    probe.script = {FakeProbe::held(qx::HttpAnswer{true, 204, ""})};
    connectPerApp();
    at(tick(1) + 500);
    runner.runningEngine()->exit(1);
    // The second tick finds the engine gone and reports disconnected while the first probe is
    // still open.
    at(tick(2));
    clock.runPending();
    ASSERT_EQ(stages, (Stages{connecting, disconnected}));
    probe.release();  // tick 1's probe, within its 8 s
    clock.runPending();
    at(tick(2) + 60'000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected})) << "no engine, no tunnel";
    EXPECT_EQ(probe.requests.size(), 1u) << "and no supervision";
}

TEST_F(SplitRoutingTest, EngineThatCannotStartOrFileThatCannotBeWrittenEndsDisconnected) {
    // The launch itself fails here, as opposed to an engine that starts and then exits.
    runner.missing = {"sing-box.exe"};
    connectPerApp();
    at(kStarted + 5000);
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    EXPECT_TRUE(probe.requests.empty());

    runner.missing.clear();
    stages.clear();
    // Replaces the tunnel with one whose folder does not exist, so the engine file cannot be
    // written.
    tunnel = make(tmp.path().toStdString() + "/no/such/folder");
    auto c = connectPerApp();
    // The clock keeps running from the first part, so the wait is added to the present time.
    at(clock.elapsed() + kStarted + 5000);
    ASSERT_TRUE(c->done);
    EXPECT_EQ(c->error, "") << "unlike the WireGuard path, no error leaves connect";
    EXPECT_EQ(stages, (Stages{connecting, disconnected}));
    // The missing program was tried once and not again, and the second part stopped before any
    // launch.
    EXPECT_EQ(engineLaunches(), 1) << "only the first part's";
    for (const auto& l : debug) EXPECT_EQ(l.find("password"), std::string::npos) << l;
}

}  // namespace
