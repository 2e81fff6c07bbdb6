// The tunnel driver against the fake tools, run for real by QtProcessRunner,
// and an IP echo on loopback whose answer changes once the fake tunnel is up.
// Virtual time stands still while a program or request is in flight, so the
// number of watch ticks is the same on every run.
#include "LoopbackHttp.h"
#include "ToolRig.h"

#include "app/core/tunnel/HttpGet.h"
#include "app/core/tunnel/VpnTunnel.h"
#include "platform/linux/QtProcessRunner.h"
#include "sim/clock/VirtualClock.h"
#include "sim/faketool/FakeToolFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/stat.h>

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
using qx::sim::VirtualClock;
using qx::test::LoopbackHttp;
using qx::test::LoopbackReply;
using Stages = std::vector<TunnelStage>;

const std::string kPriv = "cGVlcnByaXZhdGVrZXlwZWVycHJpdmF0ZWtleTAwMDA=";
const std::string kPub = "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDA=";

struct FetchCounter {
    int inFlight = 0;
};

qx::Task<qx::HttpAnswer> countedFetch(qx::HttpGet inner, std::shared_ptr<FetchCounter> n, std::string url,
                                      std::int64_t connectMs, std::int64_t totalMs) {
    ++n->inFlight;
    qx::HttpAnswer a = co_await inner(std::move(url), connectMs, totalMs);
    --n->inFlight;
    co_return a;
}

bool engineListed(const FakeToolFolder& tools) {
    QFile f(QString::fromStdString(tools.controlDir() + "/sing-box.pids"));
    return f.open(QIODevice::ReadOnly) && !f.readAll().trimmed().isEmpty();
}

class VpnTunnelToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tools.isValid());
        ASSERT_TRUE(echo.isListening());
        tools.useAsSystemFolder();
        tunnel = make();
    }
    void TearDown() override {
        runner.killAll();
        tunnel.reset();
    }

    std::unique_ptr<VpnTunnel> make() {
        VpnTunnel::Options o;
        o.clock = &clock;
        auto inner = qx::qtHttpGet(clock);
        auto counter = fetches;
        o.httpGet = [inner, counter](std::string url, std::int64_t c, std::int64_t t) {
            return countedFetch(inner, counter, std::move(url), c, t);
        };
        o.runnerDir = tools.runnerDir();
        o.tempDir = tools.runnerDir();
        o.egressUrl = echo.url();
        o.plugins = &plugins;
        auto t = std::make_unique<VpnTunnel>(runner, o);
        t->stage().connect([this](TunnelStage s) { stages.push_back(s); });
        return t;
    }

    // Runs real events while anything is in flight (an engine that has not yet
    // shown life included: on a busy machine it takes its time), else moves
    // virtual time in 10 ms steps; bounded in virtual and in real time.
    template <typename Pred>
    bool pumpUntil(Pred pred, std::int64_t maxVirtualMs = 60'000) {
        const auto busy = [this] {
            return runner.inFlight() > 0 || fetches->inFlight > 0 || qx::test::engineStarting(runner, tools.controlDir());
        };
        return qx::test::pumpUntil(clock, busy, pred, maxVirtualMs);
    }

    FakeToolFolder tools;
    VirtualClock clock;
    qx::QtProcessRunner qtRunner{clock};
    CountingRunner runner{qtRunner};
    std::shared_ptr<FetchCounter> fetches = std::make_shared<FetchCounter>();
    LoopbackHttp echo{[this] {
        const bool up = tools.installed("wireguard") || tools.installed("amneziawg") || engineListed(tools);
        return LoopbackReply{200, up ? "203.0.113.9\n" : "198.51.100.7\n"};
    }};
    qx::PluginRegistrar plugins;
    Stages stages;
    std::unique_ptr<VpnTunnel> tunnel;
};

TEST_F(VpnTunnelToolsTest, WireGuardUpAndDown) {
    tools.script("wg", "handshake_after", "2");
    const WgPeer peer{kPriv, "10.8.0.7/32", "10.8.0.1", kPub, "vpn.example.net:51820", "", ""};
    tunnel->connect(peer, {}, {}, {});
    ASSERT_TRUE(pumpUntil([&] { return stages.size() >= 2; }));
    EXPECT_EQ(stages, (Stages{TunnelStage::connecting, TunnelStage::connected}));
    const std::string conf = tools.runnerDir() + "/quorvex.conf";
    EXPECT_EQ(tools.callLines(), (std::vector<std::string>{
                                     "wireguard /uninstalltunnelservice quorvex",
                                     "amneziawg /uninstalltunnelservice quorvex",
                                     "taskkill /F /IM sing-box.exe",
                                     "wireguard /installtunnelservice " + conf,
                                     "wg show quorvex latest-handshakes",
                                     "wg show quorvex latest-handshakes",
                                     "wg show quorvex latest-handshakes",
                                 }));
    EXPECT_EQ(echo.requests, 2);  // before the install, then once the handshake passed
    EXPECT_EQ(tools.lastConfig("wireguard"), peer.toConfig());
    struct stat st {};
    ASSERT_EQ(::stat(conf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    pumpUntil([] { return false; }, 5000);
    EXPECT_EQ(tools.count("wg"), 3) << "no queries after connected";

    tunnel->disconnect();
    ASSERT_TRUE(pumpUntil([&] { return stages.size() >= 3; }));
    EXPECT_EQ(stages.back(), TunnelStage::disconnected);
    EXPECT_FALSE(tools.installed("wireguard"));
    EXPECT_TRUE(std::filesystem::exists(conf)) << "the WireGuard file stays";
}

TEST_F(VpnTunnelToolsTest, RealityEngineUpAndDown) {
    WgPeer peer;
    peer.reality = "vless://id@r.example:443?pbk=K&sid=01";
    tunnel->connect(peer, {}, {}, {});
    ASSERT_TRUE(pumpUntil([&] { return stages.size() >= 2; }));
    EXPECT_EQ(stages, (Stages{TunnelStage::connecting, TunnelStage::connected}));
    const std::string sb = tools.runnerDir() + "/quorvex-sb.json";
    EXPECT_EQ(tools.callsOf("sing-box").at(0).args, (std::vector<std::string>{"run", "-c", sb}));
    EXPECT_NE(tools.lastConfig("sing-box").find(R"("short_id":"01")"), std::string::npos);
    ASSERT_EQ(runner.children.size(), 1u);
    ASSERT_TRUE(runner.running(0));

    tunnel->disconnect();
    ASSERT_TRUE(pumpUntil([&] { return stages.size() >= 3 && !runner.running(0); }));
    EXPECT_EQ(stages.back(), TunnelStage::disconnected);
    EXPECT_FALSE(std::filesystem::exists(sb));
    EXPECT_FALSE(engineListed(tools));
}

TEST_F(VpnTunnelToolsTest, IsConnectedAfterRestartAsksWgForAnAmneziaService) {
    tools.setInstalled("amneziawg", tools.runnerDir() + "/quorvex.conf");
    tunnel->refreshStage();  // connected exactly when isConnected holds
    ASSERT_TRUE(pumpUntil([&] { return !stages.empty(); }));
    EXPECT_EQ(stages, Stages{TunnelStage::connected});
    const auto lines = tools.callLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "tasklist /FI IMAGENAME eq sing-box.exe /NH");
    EXPECT_EQ(lines[1], "wg show quorvex latest-handshakes");
    EXPECT_EQ(tools.count("awg"), 0);
}

// ---- the Qt fetch behind the seam ----

class QtFetchTest : public ::testing::Test {
protected:
    template <typename Pred>
    bool pumpReal(Pred pred) {
        QElapsedTimer real;
        real.start();
        while (!pred() && real.elapsed() < 10'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        return pred();
    }
    struct Result {
        bool done = false;
        qx::HttpAnswer answer;
    };
    static qx::Task<void> fetchInto(qx::HttpGet get, std::string url, std::shared_ptr<Result> r) {
        r->answer = co_await get(std::move(url), 4000, 6000);
        r->done = true;
    }

    VirtualClock clock;
    LoopbackReply reply;
    LoopbackHttp server{[this] { return reply; }};
};

TEST_F(QtFetchTest, StatusAndBody) {
    const std::pair<LoopbackReply, std::optional<std::string>> cases[] = {
        {{200, "192.0.2.44\n"}, "192.0.2.44"},
        {{204, ""}, std::nullopt},
        {{302, "192.0.2.44"}, std::nullopt},  // redirects are not followed
        {{404, "192.0.2.44"}, std::nullopt},
    };
    for (const auto& [r, want] : cases) {
        reply = r;
        auto res = std::make_shared<Result>();
        fetchInto(qx::qtHttpGet(clock), server.url(), res);
        ASSERT_TRUE(pumpReal([&] { return res->done; })) << r.status;
        EXPECT_EQ(res->answer.status, r.status);
        EXPECT_EQ(qx::egressFromAnswer(res->answer), want) << r.status;
    }
}

TEST_F(QtFetchTest, DeadlineCoversASlowAnswer) {
    reply.silent = true;
    auto res = std::make_shared<Result>();
    fetchInto(qx::qtHttpGet(clock), server.url(), res);
    // Wait until the client has heard its request went out (the connection bound's
    // timer is gone), not only until the server saw it: the two arrive in either order.
    ASSERT_TRUE(pumpReal([&] { return server.requests == 1 && clock.pendingTimers() == 1; }));
    clock.advance(4000);  // connected: the connection bound no longer applies
    QCoreApplication::processEvents();
    EXPECT_FALSE(res->done);
    clock.advance(1999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(res->done);
    clock.advance(1);
    ASSERT_TRUE(pumpReal([&] { return res->done; }));
    EXPECT_FALSE(res->answer.ok);
}

TEST_F(QtFetchTest, NothingListeningGivesNoAnswer) {
    auto res = std::make_shared<Result>();
    fetchInto(qx::qtHttpGet(clock), "http://127.0.0.1:1/", res);
    ASSERT_TRUE(pumpReal([&] { return res->done; }));
    EXPECT_FALSE(res->answer.ok);
}

}  // namespace
