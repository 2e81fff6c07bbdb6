// The network probe: the addresses it asks, the first answer deciding, and the
// real request over loopback (a 500 is an answer; a reset, a closed port and a
// stall past the limit are not).
#include "base/async/Combinators.h"
#include "app/core/api/ApiConfig.h"
#include "base/async/Clock.h"
#include "app/core/config/Deployment.h"
#include "app/main/NetProbe.h"
#include "sim/clock/VirtualClock.h"
#include "sim/testserver/HttpFixture.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTcpServer>

#include <map>

namespace {

using qx::sim::FixtureReply;
using qx::sim::FixtureRequest;

struct ScriptedPing {
    struct Answer {
        std::int64_t ms;
        bool ok;
    };
    qx::Clock* clock;
    std::map<std::string, Answer> answers;
    std::vector<std::string> asked;

    static qx::Task<bool> after(qx::Clock* c, std::int64_t ms, bool ok) {
        co_await qx::delay(*c, ms);
        co_return ok;
    }
    qx::NetPing ping() {
        return [this](std::string url, std::int64_t limitMs) {
            asked.push_back(url);
            Answer a = answers.count(url) ? answers[url] : Answer{limitMs, false};
            if (a.ms > limitMs) a = {limitMs, false};
            return after(clock, a.ms, a.ok);
        };
    }
};

TEST(NetProbe, AddressesAreEveryBackendHostThenTheTwoPublicChecks) {
    qx::Deployment d = qx::Deployment::fromEnvironment();
    d.apiHost = "api.example.test";
    d.apiHost2 = "api2.example.test:8443";
    d.probeHost = "probe.example.test";
    d.traceUrl = "https://trace.example.test/cdn-cgi/trace";
    qx::Deployment::setCurrent(d);
    qx::ApiConfig::reset();
    EXPECT_EQ(qx::netProbeAddresses(), (std::vector<std::string>{
                                           "https://api.example.test/quorvex/api/app/v3/config",
                                           "https://api2.example.test:8443/quorvex/api/app/v3/config",
                                           "https://probe.example.test/generate_204",
                                           "https://trace.example.test/cdn-cgi/trace",
                                       }));
    qx::Deployment::setCurrent(qx::Deployment::fromEnvironment());
    qx::ApiConfig::reset();
}

TEST(NetProbe, TheFirstAnswerDecidesAndOnlyAllFailingIsOffline) {
    qx::sim::ScopedVirtualClock clock;
    struct Case {
        const char* name;
        std::map<std::string, ScriptedPing::Answer> answers;
        bool want;
        std::int64_t decidedAt;
    } cases[] = {
        {"slow config, quick 204", {{"a", {9000, true}}, {"b", {200, true}}}, true, 200},
        {"only the trace answers", {{"c", {14'000, true}}}, true, 14'000},
        {"every request fails", {{"a", {100, false}}, {"b", {300, false}}}, false, qx::kNetPingMs},
        {"answers after the limit", {{"a", {20'000, true}}}, false, qx::kNetPingMs},
    };
    for (const auto& c : cases) {
        ScriptedPing p{&*clock, c.answers, {}};
        const std::int64_t t0 = clock->elapsed();
        auto result = std::make_shared<std::optional<bool>>();
        auto run = [](qx::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> qx::Task<void> {
            *out = co_await t;
        };
        qx::spawn(run(qx::anyAnswers({"a", "b", "c"}, p.ping()), result));
        clock->advanceUntil([&] { return result->has_value(); }, 30'000);
        ASSERT_TRUE(result->has_value()) << c.name;
        EXPECT_EQ(**result, c.want) << c.name;
        EXPECT_EQ(clock->elapsed() - t0, c.decidedAt) << c.name;
        EXPECT_EQ(p.asked, (std::vector<std::string>{"a", "b", "c"})) << c.name << ": all at once";
        clock->advance(30'000);
    }
}

TEST(NetProbe, NoAddressIsOffline) {
    qx::sim::ScopedVirtualClock clock;
    ScriptedPing p{&*clock, {}, {}};
    EXPECT_FALSE(QCoro::waitFor(qx::anyAnswers({}, p.ping())));
}

TEST(NetPing, AnyHttpAnswerCountsAndNothingElseDoes) {
    qx::sim::HttpFixture server;
    server.route("/quorvex/api/app/v3/config", [](const FixtureRequest&) {
        return FixtureReply::text(500, "{\"success\":false}", "application/json");
    });
    server.route("/generate_204", [](const FixtureRequest&) { return FixtureReply::text(204, ""); });
    server.route("/big", [](const FixtureRequest&) { return FixtureReply::generated(8 * 1024 * 1024); });
    server.route("/reset", [](const FixtureRequest&) {
        FixtureReply r;
        r.reset = true;
        return r;
    });
    server.route("/stall", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::text(200, "late");
        r.delayMs = 3000;
        return r;
    });
    ASSERT_TRUE(server.start());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string gone = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/generate_204";
    closed.close();

    qx::NetPing ping = qx::qtNetPing(qx::Clock::instance());
    struct Case {
        std::string url;
        std::int64_t limitMs;
        bool want;
    } cases[] = {
        {server.base() + "/quorvex/api/app/v3/config", 5000, true},
        {server.base() + "/generate_204", 5000, true},
        {server.base() + "/big", 5000, true},  // the status line is enough; the body is not read
        {server.base() + "/reset", 5000, false},
        {server.base() + "/stall", 300, false},
        {gone, 5000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(QCoro::waitFor(ping(c.url, c.limitMs)), c.want) << c.url;
}

}  // namespace
