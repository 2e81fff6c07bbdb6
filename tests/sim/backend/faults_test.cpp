// Fault knobs and the public services: main host down, registration refusal,
// error rate, latency, and the IP echo that follows the fake tunnel tool.
#include "SimTestSupport.h"

#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace qx::sim;
using namespace qx::sim::testing;

namespace {

// ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not the
// calling test. The file is closed on return, so its content is on disk before the next request.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}  // namespace

TEST(BackendSimFaults, MainHostDownLeavesTheFallbackAnswering) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    // Checked first, because a port of 0 would make the later failures look like a fault in the
    // fallback logic.
    ASSERT_NE(h.sim->fallbackPort(), 0);
    ASSERT_TRUE(h.api("GET", "/app/v3/config").ok());
    ASSERT_EQ(h.control("POST", "/_sim/faults", {{"mainDown", true}}).json()["mainDown"], true);

    // Sent through the client with the full path, because the api helper chooses the port itself
    // and here each host has to be addressed on its own.
    const Reply refused = h.client->send("GET", h.sim->mainPort(), "/quorvex/api/app/v3/config");
    // The port must refuse the connection. An HTTP error would mean that something is still
    // listening there.
    EXPECT_EQ(refused.error, QNetworkReply::ConnectionRefusedError);
    const Reply fallback = h.client->send("GET", h.sim->fallbackPort(), "/quorvex/api/app/v3/config");
    EXPECT_TRUE(fallback.ok());
    // A session made on one host is valid on the other: it is one backend.
    const Reply anon = h.client->send("POST", h.sim->fallbackPort(), "/quorvex/api/user/v2/auth/anonymousUser",
                                      {{"deviceId", "dev-m"}}, {}, "dev-m");
    ASSERT_TRUE(anon.ok());
    const std::string token = anon.data()["accessToken"];

    // This works while the main host is down because control requests do not go to the main port.
    // The next line then uses a token made on the fallback host.
    ASSERT_EQ(h.control("POST", "/_sim/faults", {{"mainDown", false}}).status, 200);
    EXPECT_TRUE(h.api("GET", "/user/v3/profile", nullptr, token, "dev-m").ok());
}

TEST(BackendSimFaults, MainHostDownFromTheStartAndFromItsOwnPort) {
    SimOptions o;
    o.mainDown = true;
    SimHarness h(o);
    // Starting with the main host down still counts as started, and mainPort() must already name
    // the port that will open later.
    ASSERT_TRUE(h.started);
    EXPECT_EQ(h.client->send("GET", h.sim->mainPort(), "/generate_204").error, QNetworkReply::ConnectionRefusedError);
    ASSERT_TRUE(h.sim->applyFaults({{"mainDown", false}}).empty());
    // Taking the main host down through a request on the main port itself answers nothing but does not break.
    const Reply self = h.client->send("POST", h.sim->mainPort(), "/_sim/faults", {{"mainDown", true}});
    // The listener closes under the request that asked for it, so the caller sees an error. The
    // next line checks over another port that the change was made all the same.
    EXPECT_NE(self.error, QNetworkReply::NoError);
    EXPECT_EQ(h.control("GET", "/_sim/faults").json()["mainDown"], true);
    EXPECT_EQ(h.control("GET", "/generate_204").status, 204);
}

TEST(BackendSimFaults, RegistrationRefusalForAllOrSomeServers) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    const std::string token = h.anonymous("dev-k");
    // A reference into the running simulator's own list, so it is valid only while h lives.
    const auto& servers = h.sim->context().world.servers();
    const auto [secret, pub] = newKeyPair();
    auto reg = [&](const std::string& sid) {
        return h.api("POST", "/user/v3/device/register", {{"publicKey", pub}, {"serverId", sid}, {"proto", "wireguard"}},
                     token, "dev-k");
    };
    ASSERT_EQ(h.control("POST", "/_sim/faults", {{"refuseRegistration", true}}).status, 200);
    const Reply r = reg(servers[0].id);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.code(), "SERVER_UNAVAILABLE");
    // Looks at the raw body as well, because the code has to stand at the top level of the JSON
    // for clients that read it there.
    EXPECT_EQ(r.json()["code"], "SERVER_UNAVAILABLE");
    // The message is text for people, in Vietnamese; programs should go by the code.
    EXPECT_EQ(r.message(), "Server không khả dụng");

    // Both knobs change in one request. If the refusal for all stayed on, servers[0] would fail as
    // well and the list of single servers would prove nothing.
    ASSERT_EQ(h.control("POST", "/_sim/faults", {{"refuseRegistration", false}, {"refusedServers", {servers[1].id}}}).status, 200);
    EXPECT_TRUE(reg(servers[0].id).ok());
    EXPECT_EQ(reg(servers[1].id).code(), "SERVER_UNAVAILABLE");
}

TEST(BackendSimFaults, BadFaultChangesAreRefusedWhole) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    // One entry for each kind of mistake: a value below the range, one above it, a wrong type and
    // an unknown name. The last mixes a good setting with a bad one.
    const nlohmann::json bad[] = {
        {{"latencyMs", -1}}, {{"errorRate", 2}}, {{"mainDown", "yes"}}, {{"nonsense", 1}},
        {{"refuseRegistration", true}, {"latencyMs", "x"}},
    };
    for (const auto& b : bad) EXPECT_EQ(h.control("POST", "/_sim/faults", b).status, 400) << b.dump();
    const auto now = h.control("GET", "/_sim/faults").json();
    // The last bad change asked for true here, so false proves that its valid half was not applied
    // either.
    EXPECT_EQ(now["refuseRegistration"], false);
    EXPECT_EQ(now["latencyMs"], 0);
    EXPECT_EQ(h.client->send("POST", h.sim->publicPort(), "/_sim/faults").status, 200);  // empty change
}

TEST(BackendSimFaults, ErrorRateAnswers500FromTheBackendOnly) {
    SimOptions o;
    // A rate of 1.0 makes each backend call fail, so the result does not depend on chance.
    o.errorRate = 1.0;
    SimHarness h(o);
    ASSERT_TRUE(h.started);
    const Reply r = h.api("GET", "/app/v3/config");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json()["success"], false);
    // The public services and the control endpoint are exempt. Otherwise a rate of 1.0 could not
    // be turned off again through a control request.
    EXPECT_EQ(h.control("GET", "/generate_204").status, 204);
    EXPECT_EQ(h.control("GET", "/_sim/faults").status, 200);
}

TEST(BackendSimFaults, LatencyHoldsTheAnswerOnTheClock) {
    VirtualClock clock;
    SimOptions o;
    o.latencyMs = 5000;
    SimHarness h(o, &clock);
    ASSERT_TRUE(h.started);
    // Only started, not sent and awaited: the answer cannot come until this same thread advances
    // the clock.
    QNetworkReply* reply = h.client->start("GET", h.sim->mainPort(), "/quorvex/api/app/v3/config");
    // Waits until the request has arrived. Advancing before that would move the clock before the
    // delay begins, and the reply would then wait for an advance that never comes.
    ASSERT_TRUE(spinUntil([&] { return !h.sim->context().recorder.requests(0).empty(); }));
    // The condition is never true, so this runs the event loop for 100 ms of real time. An answer
    // sent too early gets its chance to arrive and fail the next check.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(reply->isFinished());
    clock.advance(5000);
    const Reply r = SimClient::finish(reply);
    EXPECT_TRUE(r.ok());
}

TEST(BackendSimFaults, IpEchoGeoAndTraceFollowTheFakeTunnel) {
    QTemporaryDir control;
    SimOptions o;
    // The echo services look into this folder for the files the fake tunnel tool leaves, so the
    // test can pretend a tunnel by writing them itself.
    o.controlDir = control.path();
    o.homeCountry = "vn";
    SimHarness h(o);
    ASSERT_TRUE(h.started);
    const quint16 pub = h.sim->publicPort();
    EXPECT_EQ(h.client->send("GET", pub, "/").body, "127.0.0.1\n");
    EXPECT_EQ(h.client->send("GET", pub, "/v1/ip/geo.json").json()["country_code"], "VN");
    EXPECT_EQ(h.client->send("GET", pub, "/generate_204").status, 204);

    const std::string token = h.anonymous("dev-t");
    // The result is used without comparing it with end(), so the simulated world must contain a
    // server in Tokyo.
    const SimServer& tokyo = *std::find_if(h.sim->context().world.servers().begin(), h.sim->context().world.servers().end(),
                                           [](const SimServer& s) { return s.state == "Tokyo"; });
    const auto [secret, key] = newKeyPair();
    ASSERT_TRUE(h.api("POST", "/user/v3/device/register", {{"publicKey", key}, {"serverId", tokyo.id}, {"proto", "wireguard"}},
                      token, "dev-t").ok());
    EXPECT_EQ(h.client->send("GET", pub, "/").body, "127.0.0.1\n");  // registered, but no tunnel yet

    // file and content are what the tunnel tool would have left behind; tunnel says whether they
    // must count as a running tunnel.
    struct Case {
        const char* file;
        QByteArray content;
        bool tunnel;
    };
    // The installed files count by being there, but a pid file counts only if its process lives.
    // The test's own pid is certainly alive, while 999999999 is above the highest pid Linux can
    // give, 4194304.
    const Case cases[] = {
        {"installed-wireguard", "C:/x/quorvex.conf\n", true},
        {"installed-amneziawg", "C:/x/quorvex.conf\n", true},
        {"sing-box.pids", QByteArray::number(static_cast<qint64>(::getpid())) + "\n", true},  // a living engine
        {"sing-box.pids", "999999999\n", false},                                                // a dead one
    };
    for (const auto& c : cases) {
        const QString path = control.path() + QLatin1Char('/') + QLatin1String(c.file);
        writeFile(path, c.content);
        // Keeps the line end, because it serves two checks: the whole echo body, and the "ip="
        // line of the trace, where the line end stops a longer address from matching.
        const QByteArray expect = c.tunnel ? QByteArray::fromStdString(tokyo.ipAddress + "\n") : "127.0.0.1\n";
        EXPECT_EQ(h.client->send("GET", pub, "/").body, expect) << c.file;
        const auto geo = h.client->send("GET", pub, "/v1/ip/geo.json").json();
        EXPECT_EQ(geo["country_code"], c.tunnel ? "JP" : "VN") << c.file;
        const QByteArray trace = h.client->send("GET", pub, "/cdn-cgi/trace").body;
        EXPECT_TRUE(trace.contains("ip=" + expect)) << trace.toStdString();
        // Each case must start without a tunnel. A file left over from an earlier case would make
        // the dead engine look like a working one.
        QFile::remove(path);
    }
    EXPECT_EQ(h.client->send("GET", pub, "/").body, "127.0.0.1\n");
}
