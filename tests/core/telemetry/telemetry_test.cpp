#include "base/async/Deferred.h"
#include "app/core/telemetry/Analytics.h"
#include "app/core/telemetry/WinTelemetry.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qx::Deferred;
using qx::EventParams;
using qx::Task;
using qx::WinTelemetry;
using qx::sim::VirtualClock;

namespace {

// A sender whose answers the test gives one batch at a time.
struct ScriptedSender {
    std::vector<std::vector<WinTelemetry::Event>> batches;
    std::vector<Deferred<bool>> answers;

    WinTelemetry::Sender fn() {
        return [this](std::vector<WinTelemetry::Event> batch) -> Task<bool> {
            batches.push_back(std::move(batch));
            answers.emplace_back();
            return answers.back().task();
        };
    }
};

std::vector<std::string> names(const std::vector<WinTelemetry::Event>& evs) {
    std::vector<std::string> out;
    for (const auto& e : evs) out.push_back(e["name"].get<std::string>());
    return out;
}

struct Fixture : ::testing::Test {
    VirtualClock clock;
    WinTelemetry t{&clock};
    void SetUp() override {
        t.setEnabled(true);
        t.setAppVersionSource([] { return std::string("9.9.9"); });
    }
};

using Telemetry = Fixture;

}  // namespace

TEST_F(Telemetry, NothingQueuedWhileDisabled) {
    t.setEnabled(false);
    t.add("x");
    EXPECT_EQ(t.queueSize(), 0u);
    EXPECT_FALSE(t.reportError("boom"));
}

TEST_F(Telemetry, EventShapeAddsVersionLast) {
    t.add("e", EventParams{{"app_version", "old"}, {"a", 1}, {"b", "x"}});
    const auto q = t.queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].dump(), R"({"name":"e","params":{"a":1,"b":"x","app_version":"9.9.9"}})");
}

TEST_F(Telemetry, WithoutSenderKeepsNewest200) {
    for (int i = 0; i < 205; ++i) t.add("e" + std::to_string(i));
    const auto q = t.queued();
    ASSERT_EQ(q.size(), 200u);
    EXPECT_EQ(q.front()["name"], "e5");
    EXPECT_EQ(q.back()["name"], "e204");
}

TEST_F(Telemetry, StopsAtFirstRefusedBatch) {
    for (int i = 0; i < 9; ++i) t.add("e" + std::to_string(i));
    for (int i = 9; i < 60; ++i) t.add("e" + std::to_string(i));  // no sender yet: nothing sent
    ScriptedSender s;
    t.start(s.fn());
    ASSERT_EQ(s.batches.size(), 1u);
    EXPECT_EQ(s.batches[0].size(), 25u);
    EXPECT_EQ(s.batches[0].front()["name"], "e0");
    EXPECT_TRUE(t.isFlushing());
    s.answers[0].resolve(true);
    ASSERT_EQ(s.batches.size(), 2u);
    EXPECT_EQ(s.batches[1].front()["name"], "e25");
    s.answers[1].resolve(false);
    EXPECT_FALSE(t.isFlushing());
    EXPECT_EQ(s.batches.size(), 2u);
    EXPECT_EQ(t.queueSize(), 35u);
    EXPECT_EQ(t.queued().front()["name"], "e25");
}

TEST_F(Telemetry, FailingSenderCountsAsRefusal) {
    t.add("a");
    int calls = 0;
    t.start([&calls](std::vector<WinTelemetry::Event>) -> Task<bool> {
        ++calls;
        throw std::runtime_error("down");
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(t.queueSize(), 1u);
    EXPECT_FALSE(t.isFlushing());
}

TEST_F(Telemetry, EventAddedDuringUploadSurvives) {
    for (int i = 0; i < 3; ++i) t.add("old" + std::to_string(i));
    ScriptedSender s;
    t.start(s.fn());
    ASSERT_EQ(s.batches.size(), 1u);
    t.add("new");
    s.answers[0].resolve(true);
    // The loop goes on with what is left: the new event.
    ASSERT_EQ(s.batches.size(), 2u);
    EXPECT_EQ(names(s.batches[1]), std::vector<std::string>{"new"});
    EXPECT_EQ(names(t.queued()), std::vector<std::string>{"new"});
    s.answers[1].resolve(false);
    EXPECT_EQ(names(t.queued()), std::vector<std::string>{"new"});
}

TEST_F(Telemetry, DroppedOldestDuringUploadDoesNotRemoveOthers) {
    // Removal is by identity: when the queue overflows during an upload, the
    // batch's events that were already dropped must not take newer ones along.
    for (int i = 0; i < 200; ++i) t.add("a" + std::to_string(i));
    ScriptedSender s;
    t.start(s.fn());
    ASSERT_EQ(s.batches.size(), 1u);
    for (int i = 0; i < 10; ++i) t.add("b" + std::to_string(i));  // drops a0..a9
    s.answers[0].resolve(true);
    const auto q = names(t.queued());
    ASSERT_EQ(q.size(), 185u);
    EXPECT_EQ(q.front(), "a25");
    EXPECT_EQ(q.back(), "b9");
    s.answers[1].resolve(false);
}

TEST_F(Telemetry, FlushTriggersAtTenAndEveryTwentySeconds) {
    ScriptedSender s;
    t.start(s.fn());
    EXPECT_TRUE(s.batches.empty());  // nothing queued: nothing sent
    for (int i = 0; i < 9; ++i) t.add("e");
    EXPECT_TRUE(s.batches.empty());
    t.add("e");
    ASSERT_EQ(s.batches.size(), 1u);
    EXPECT_EQ(s.batches[0].size(), 10u);
    t.add("e");  // a flush is running: no second one
    EXPECT_EQ(s.batches.size(), 1u);
    s.answers[0].resolve(false);
    EXPECT_EQ(t.queueSize(), 11u);
    clock.advance(19'999);
    EXPECT_EQ(s.batches.size(), 1u);
    clock.advance(1);
    ASSERT_EQ(s.batches.size(), 2u);
    s.answers[1].resolve(true);
    EXPECT_EQ(t.queueSize(), 0u);
    clock.advance(20'000);
    EXPECT_EQ(s.batches.size(), 2u);
}

TEST_F(Telemetry, FlushWithinGivesUpAfterTwoSeconds) {
    t.add("e");
    ScriptedSender s;
    t.start(s.fn());
    s.answers[0].resolve(false);
    bool done = false;
    auto run = [](WinTelemetry* tel, bool* flag) -> Task<void> {
        co_await tel->flushWithin();
        *flag = true;
    };
    run(&t, &done);
    ASSERT_EQ(s.batches.size(), 2u);
    EXPECT_FALSE(done);
    clock.advance(1'999);
    EXPECT_FALSE(done);
    clock.advance(1);
    EXPECT_TRUE(done);
    s.answers[1].resolve(true);  // the flush itself went on and ends normally
    EXPECT_EQ(t.queueSize(), 0u);
    EXPECT_FALSE(t.isFlushing());
}

TEST_F(Telemetry, SixthErrorRefused) {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(t.reportError("err " + std::to_string(i)));
    EXPECT_FALSE(t.reportError("err 5"));
    const auto q = t.queued();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0]["name"], "app_error");
    EXPECT_EQ(q[0]["params"]["msg"], "err 0");
}

TEST(TelemetryScrub, Table) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {R"(open C:\Users\Alice\AppData\x.txt failed)", R"(open C:\Users\*\AppData\x.txt failed)"},
        {"d:/users/bob/file", "d:/Users/*/file"},
        {R"(C:\Users\Alice)", R"(C:\Users\*)"},
        {R"(C:\Users/Alice\x)", R"(C:\Users/Alice\x)"},  // mixed separators: not a user folder
        {R"(at \\fileserver\share\a.txt)", R"(at \\*\share\a.txt)"},
        {"mail a.b+c@mail.example.com now", "mail <email> now"},
        {"peer 192.168.1.20:443 down", "peer <ip>:443 down"},
        {"version 1.2.3 stays", "version 1.2.3 stays"},
        {"x999.1.1.1y", "x999.1.1.1y"},
        {R"(C:\Users\Vân\x from 10.0.0.1 by vân@ex.vn)", R"(C:\Users\*\x from <ip> by vâ<email>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(WinTelemetry::scrubError(c.in), c.out);
    }
}

TEST(TelemetryScrub, CutToHundredTwentyCharacters) {
    const std::string path = R"(C:\Users\SomeoneWithALongName\)";
    std::string msg = path + std::string(200, 'x') + " 10.1.2.3 a@b.co";
    const auto out = WinTelemetry::scrubError(msg);
    EXPECT_EQ(out.size(), 120u);
    EXPECT_EQ(out.rfind(R"(C:\Users\*\xxx)", 0), 0u);
    // Multi-byte characters are counted as characters and never split.
    std::string wide;
    for (int i = 0; i < 130; ++i) wide += "\xC3\xA2";  // â
    EXPECT_EQ(WinTelemetry::scrubError(wide).size(), 240u);
    std::string emoji;
    for (int i = 0; i < 130; ++i) emoji += "\xF0\x9F\x98\x80";  // one code point, a surrogate pair in UTF-16
    EXPECT_EQ(WinTelemetry::scrubError(emoji).size(), 480u);
}

TEST(TelemetryLaunch, EventsTable) {
    struct Case {
        bool had;
        std::optional<std::string> last;
        std::string first;
        std::string from;  // empty: no parameters
    };
    const std::vector<Case> cases = {
        {false, std::nullopt, "first_open", ""},
        {false, std::string(""), "first_open", ""},
        {true, std::nullopt, "app_updated", "<0.0.36"},
        {false, std::string("0.0.30"), "app_updated", "0.0.30"},
        {true, std::string("0.0.36"), "", ""},
    };
    for (const auto& c : cases) {
        const auto evs = WinTelemetry::launchEvents(c.had, c.last);
        ASSERT_FALSE(evs.empty());
        EXPECT_EQ(evs.back().first, "app_open");
        EXPECT_TRUE(evs.back().second.empty());
        if (c.first.empty()) {
            EXPECT_EQ(evs.size(), 1u);
            continue;
        }
        ASSERT_EQ(evs.size(), 2u);
        EXPECT_EQ(evs[0].first, c.first);
        if (c.from.empty())
            EXPECT_TRUE(evs[0].second.empty());
        else
            EXPECT_EQ(evs[0].second["from"], c.from);
    }
}

TEST(ConnectMetrics, Range) {
    const std::int64_t now = 1'000'000;
    EXPECT_EQ(qx::connectMetrics(now, true, now - 1'500).dump(), R"({"ms":1500,"retry":1})");
    EXPECT_EQ(qx::connectMetrics(now, false, now - 180'000).dump(), R"({"ms":180000,"retry":0})");
    EXPECT_EQ(qx::connectMetrics(now, false, now - 200'000).dump(), R"({"retry":0})");
    EXPECT_EQ(qx::connectMetrics(now, false, now + 1).dump(), R"({"retry":0})");
    EXPECT_EQ(qx::connectMetrics(now, false, std::nullopt).dump(), R"({"retry":0})");
    EXPECT_EQ(qx::connectMetrics(now, false, INT64_MIN).dump(), R"({"retry":0})");
}

namespace {
struct RecordingFirebase final : qx::FirebaseAnalyticsPort {
    std::vector<std::string> calls;
    Task<void> logEvent(std::string name, EventParams params) override {
        calls.push_back("event " + name + " " + params.dump());
        co_return;
    }
    Task<void> logScreenView(std::string screenName, std::string screenClass) override {
        calls.push_back("screen " + screenName + "/" + screenClass);
        co_return;
    }
    Task<void> logLogin(std::string method) override {
        calls.push_back("login " + method);
        co_return;
    }
    Task<void> setUserProperty(std::string name, std::string value) override {
        calls.push_back("prop " + name + "=" + value);
        throw std::runtime_error("ignored");
    }
};

struct AnalyticsFront : ::testing::Test {
    void SetUp() override {
        auto& t = WinTelemetry::instance();
        t.setEnabled(true);
        t.setAppVersionSource([] { return std::string("1.0"); });
    }
    void TearDown() override {
        qx::Analytics::enable(nullptr);
        WinTelemetry::instance().setEnabled(false);
    }
    // The process-wide queue has no sender here, so it only grows; tests look at its tail.
};
}  // namespace

TEST_F(AnalyticsFront, EventsGoBothWaysScreensToFirebaseOnly) {
    auto fb = std::make_shared<RecordingFirebase>();
    qx::Analytics::enable(fb);
    ASSERT_NE(qx::Analytics::observer(), nullptr);
    EXPECT_EQ(fb->calls, std::vector<std::string>{"prop platform=windows"});
    auto& t = WinTelemetry::instance();
    const auto before = t.queueSize();
    qx::Analytics::logConnect("vn", qx::connectMetrics(10, true, 4));
    qx::Analytics::logScreen("home");
    qx::Analytics::observer()->didShow("account");
    qx::Analytics::logLogin("otp");
    qx::Analytics::logConnectFailed("timeout", EventParams{{"reason", "over"}, {"proto", "wireguard"}});
    ASSERT_EQ(t.queueSize(), before + 3);
    const auto q = t.queued();
    EXPECT_EQ(q[before].dump(), R"({"name":"vpn_connected","params":{"country":"vn","ms":6,"retry":1,"app_version":"1.0"}})");
    EXPECT_EQ(q[before + 1].dump(), R"({"name":"login","params":{"method":"otp","app_version":"1.0"}})");
    EXPECT_EQ(q[before + 2]["params"].dump(), R"({"reason":"over","proto":"wireguard","app_version":"1.0"})");
    EXPECT_EQ(fb->calls, (std::vector<std::string>{"prop platform=windows",
                                                   R"(event vpn_connected {"country":"vn","ms":6,"retry":1})",
                                                   "screen home/home", "screen account/account", "login otp",
                                                   R"(event vpn_connect_failed {"reason":"over","proto":"wireguard"})"}));
}

TEST_F(AnalyticsFront, UnavailableFirebaseNeverReachesCaller) {
    qx::Analytics::enable(std::make_shared<qx::UnavailableFirebaseAnalytics>());
    auto& t = WinTelemetry::instance();
    const auto before = t.queueSize();
    qx::Analytics::logConnecting();
    qx::Analytics::logScreen("home");
    qx::Analytics::logServerSwitch("a", "b", "stall", 1, 2, "wifi", 40, EventParams{{"x", 1}});
    ASSERT_EQ(t.queueSize(), before + 2);
    EXPECT_EQ(t.queued()[before + 1]["params"].dump(),
              R"({"from":"a","to":"b","reason":"stall","sv":1,"sv2":2,"nk":"wifi","t":40,"x":1,"app_version":"1.0"})");
}
