// Split routing against the fake engine run for real: the engine reads the
// document, serves its local proxy with the document's credentials, and the
// probe reaches an HTTPS test server on loopback through it. Virtual time moves
// only while no program run or probe is in flight.
#include "app/core/config/Deployment.h"
#include "app/core/net/TlsConfig.h"
#include "ToolRig.h"

#include "app/core/tunnel/VpnTunnel.h"
#include "platform/linux/QtProcessRunner.h"
#include "sim/clock/VirtualClock.h"
#include "sim/faketool/FakeToolFolder.h"
#include "sim/testserver/TestPki.h"
#include "sim/testserver/TlsTestServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using qx::TunnelStage;
using qx::VpnTunnel;
using qx::WgPeer;
using qx::test::CountingRunner;
using qx::sim::FakeToolFolder;
using qx::sim::HttpRequest;
using qx::sim::HttpResponse;
using qx::sim::VirtualClock;
using Stages = std::vector<TunnelStage>;

const WgPeer kPeer{"cGVlcnByaXZhdGVrZXlwZWVycHJpdmF0ZWtleTAwMDA=", "10.8.0.7/32", "10.8.0.1",
                   "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDA=", "vpn.example.net:51820", "", ""};

struct InFlight {
    int probes = 0;
};

qx::Task<qx::HttpAnswer> countedProbe(qx::ProxyProbe inner, std::shared_ptr<InFlight> n, qx::ProxyProbeRequest r) {
    ++n->probes;
    qx::HttpAnswer a = co_await inner(std::move(r));
    --n->probes;
    co_return a;
}

class TestTunnel : public VpnTunnel {
public:
    using VpnTunnel::VpnTunnel;
    using VpnTunnel::_winProbeGame;
};

struct ProbeResult {
    bool done = false;
    bool alive = false;
};
qx::Task<void> probeInto(TestTunnel* t, std::shared_ptr<ProbeResult> r) {
    r->alive = co_await t->_winProbeGame();
    r->done = true;
}

class SplitRoutingToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tools.isValid());
        ASSERT_TRUE(server.start());
        server.route("GET", "/generate_204", [this](const HttpRequest&) { return HttpResponse::text(status, ""); });
        tools.useAsSystemFolder();
        qx::setTlsConfiguration(qx::sim::TestPki::instance().clientConfig());
        saved = qx::Deployment::current();
        qx::Deployment d = saved;
        d.probeHost = "localhost:" + std::to_string(server.port());
        qx::Deployment::setCurrent(d);
        tunnel = make();
    }
    void TearDown() override {
        runner.killAll();
        // Until they are reaped, so their handles can go with the tunnel.
        QElapsedTimer real;
        real.start();
        auto running = [&] { return runner.anyRunning(); };
        while (running() && real.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        tunnel.reset();
        qx::Deployment::setCurrent(saved);
        qx::resetTlsConfiguration();
    }

    std::unique_ptr<TestTunnel> make() {
        VpnTunnel::Options o;
        o.clock = &clock;
        o.runnerDir = tools.runnerDir();
        o.tempDir = tools.runnerDir();
        o.egressUrl = "http://127.0.0.1:1/";
        o.plugins = &plugins;
        auto inner = qx::qtProxyProbe(clock);
        auto n = inFlight;
        o.probe = [inner, n](qx::ProxyProbeRequest r) { return countedProbe(inner, n, std::move(r)); };
        auto t = std::make_unique<TestTunnel>(runner, o);
        t->stage().connect([this](TunnelStage s) { stages.push_back(s); });
        return t;
    }

    bool engineStarting() const { return qx::test::engineStarting(runner, tools.controlDir()); }

    // Real events while anything is in flight, else virtual time in 10 ms steps;
    // bounded in virtual and in real time.
    template <typename Pred>
    bool pumpUntil(Pred pred, std::int64_t maxVirtualMs = 60'000) {
        const auto busy = [this] { return runner.inFlight() > 0 || inFlight->probes > 0 || engineStarting(); };
        return qx::test::pumpUntil(clock, busy, pred, maxVirtualMs);
    }
    std::string proxyLog() const {
        QFile f(QString::fromStdString(tools.controlDir() + "/proxy.jsonl"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    bool probe() {
        auto r = std::make_shared<ProbeResult>();
        probeInto(tunnel.get(), r);
        EXPECT_TRUE(pumpUntil([&] { return r->done; }, 10'000));
        return r->alive;
    }

    FakeToolFolder tools;
    VirtualClock clock;
    std::shared_ptr<InFlight> inFlight = std::make_shared<InFlight>();
    qx::QtProcessRunner qtRunner{clock};
    CountingRunner runner{qtRunner};
    qx::sim::TlsTestServer server;
    int status = 204;
    qx::Deployment saved;
    qx::PluginRegistrar plugins;
    Stages stages;
    std::unique_ptr<TestTunnel> tunnel;
};

TEST_F(SplitRoutingToolsTest, PerAppTunnelIsProbedThroughTheEnginesProxy) {
    tunnel->connect(kPeer, {}, {}, {"app.exe"});
    ASSERT_TRUE(pumpUntil([&] { return stages.size() >= 2; }));
    EXPECT_EQ(stages, (Stages{TunnelStage::connecting, TunnelStage::connected}));
    ASSERT_EQ(server.requestsTo("/generate_204").size(), 1u);
    EXPECT_EQ(server.requestsTo("/generate_204")[0].header("host").toStdString(), "localhost:" + std::to_string(server.port()));

    // First without credentials; they are offered for the realm the engine names.
    const std::string log = proxyLog();
    const std::string target = "localhost:" + std::to_string(server.port());
    const auto none = log.find(R"({"method":"CONNECT","target":")" + target + R"(","auth":"none"})");
    const auto ok = log.find(R"({"method":"CONNECT","target":")" + target + R"(","auth":"ok"})");
    ASSERT_NE(none, std::string::npos) << log;
    ASSERT_NE(ok, std::string::npos) << log;
    EXPECT_LT(none, ok);
    EXPECT_EQ(log.find(R"("auth":"bad")"), std::string::npos) << log;

    const std::string sb = tools.runnerDir() + "/quorvex-sb.json";
    EXPECT_NE(tools.lastConfig("sing-box").find(R"("domain":["localhost"])"), std::string::npos);
    pumpUntil([] { return false; }, 2500);
    EXPECT_FALSE(std::filesystem::exists(sb)) << "deleted 2 s after the start";

    tunnel->disconnect();
    ASSERT_TRUE(pumpUntil([&] { return stages.size() >= 3 && !runner.running(runner.children.size() - 1); }));
    EXPECT_EQ(stages.back(), TunnelStage::disconnected);
}

TEST_F(SplitRoutingToolsTest, OnlyTwoHundredAndTwoHundredFourCountAsAlive) {
    tunnel->connect(kPeer, {"203.0.113.0/24"}, {}, {});
    ASSERT_TRUE(pumpUntil([&] { return stages.size() >= 2; }));
    ASSERT_EQ(stages.back(), TunnelStage::connected);
    const std::pair<int, bool> cases[] = {{200, true}, {302, false}, {407, false}, {503, false}, {204, true}};
    for (const auto& [s, want] : cases) {
        status = s;
        EXPECT_EQ(probe(), want) << s;
    }

    // A probe host whose certificate is not trusted never counts.
    qx::sim::TlsTestServer untrusted(true);
    ASSERT_TRUE(untrusted.start());
    untrusted.routeAny([](const HttpRequest&) { return HttpResponse::text(204, ""); });
    qx::Deployment d = qx::Deployment::current();
    d.probeHost = "localhost:" + std::to_string(untrusted.port());
    qx::Deployment::setCurrent(d);
    EXPECT_FALSE(probe());
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(SplitRoutingToolsTest, CredentialsAreNotOfferedForAnotherRealm) {
    tools.script("sing-box", "proxy_realm", "elsewhere");
    tunnel->connect(kPeer, {}, {}, {"app.exe"});
    ASSERT_TRUE(pumpUntil([&] { return stages.size() >= 2; }, 60'000));
    EXPECT_EQ(stages, (Stages{TunnelStage::connecting, TunnelStage::disconnected})) << "gave up after 40 s";
    EXPECT_TRUE(server.requests().empty());
    const std::string log = proxyLog();
    EXPECT_EQ(log.find(R"("auth":"ok")"), std::string::npos) << log;
    EXPECT_EQ(log.find(R"("auth":"bad")"), std::string::npos) << log;
}

}  // namespace
