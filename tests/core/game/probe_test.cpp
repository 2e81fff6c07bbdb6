/*
 * Covers latency measurement from the bytes of an ICMP reply up to the best time per region. The
 * reply parser and the echo loop run against a scripted sender that moves its own time counter.
 * The worker tests use real threads and real time and pump the Qt event loop until the results
 * arrive. measureDirect runs on a virtual clock with scripted probes, so its time limit can be
 * tested to the millisecond. Small observer coroutines copy results into shared outcome objects,
 * which the tests then read.
 */
#include "app/core/game/LatencyProbes.h"
#include "platform/win/icmp/IcmpEcho.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qx;

namespace {

// ---- ICMP reply layout and echo loop (portable parts of the Windows code) ----

TEST(IcmpReply, ReadsStatusAndRoundTripLittleEndian) {
    std::uint8_t buf[win::kIcmpReplySize] = {};
    buf[0] = 0x7F;  // Address: not read
    buf[4] = 0x02;  // Status 11010 (IP_REQ_TIMED_OUT) = 0x2B02
    buf[5] = 0x2B;
    buf[8] = 0x2C;  // RoundTripTime 300 = 0x12C
    buf[9] = 0x01;
    const auto r = win::parseIcmpReply(buf, sizeof buf);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 11010u);
    EXPECT_EQ(r->roundTripMs, 300u);
    // The round trip time ends at byte 11, so at least 12 bytes are needed and 11 must be refused.
    // A null buffer is refused whatever size is claimed.
    EXPECT_FALSE(win::parseIcmpReply(buf, 11));
    EXPECT_FALSE(win::parseIcmpReply(nullptr, 136));
}

TEST(IcmpReply, AddressConversion) {
    EXPECT_EQ(win::ipv4ToIpAddr("1.2.3.4"), 0x04030201u);
    EXPECT_EQ(win::ipv4ToIpAddr("10.7.0.1"), 0x0100070Au);
    EXPECT_EQ(win::ipv4ToIpAddr("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(win::ipv4ToIpAddr("1.2.3.4.5"), 0x04030201u);  // the first four parts
    EXPECT_EQ(win::ipv4ToIpAddr("001.02.3.0004"), 0x04030201u);  // as the latency data accepts them
    // Parts after the fourth are ignored but must still be numbers, which is why "1.2.3.4.x" fails
    // and "1.2.3.4.5" does not. The oversized 99999999999 must also raise invalid_argument; an
    // out_of_range error would fail this check.
    for (const char* bad : {"1.2.3", "1.2.3.x", "1.2.3.4.x", "", "1..3.4", "256.1.1.1", "1.2.3.99999999999", "-1.2.3.4", "1.2.3.4 ", "a"})
        EXPECT_THROW(win::ipv4ToIpAddr(bad), std::invalid_argument) << bad;
}

// A scripted IcmpSendEcho: each echo takes some time and answers or not.
struct Echo {
    // How far send moves the clock. It is independent of rttMs, so a case can show that the result
    // comes from the reply and not from the time spent waiting.
    std::int64_t takesMs;
    std::uint32_t replies;  // IcmpSendEcho's return value
    std::uint32_t status;
    std::uint32_t rttMs;
};

// Plays back one Echo per call and checks the arguments of the loop on the way. It keeps a
// reference to the caller's time counter, which must outlive it.
class ScriptedSender final : public win::IcmpSender {
public:
    ScriptedSender(std::vector<Echo> script, std::int64_t& now) : script_(std::move(script)), now_(now) {}
    std::uint32_t send(std::uint32_t destination, const std::uint8_t* request, std::uint16_t requestSize,
                       std::uint8_t* reply, std::uint32_t replySize, std::uint32_t timeoutMs) override {
        EXPECT_EQ(destination, 0x04030201u);
        EXPECT_EQ(requestSize, 32u);
        for (int i = 0; i < requestSize; ++i) EXPECT_EQ(request[i], 0);
        EXPECT_EQ(replySize, 136u);
        EXPECT_EQ(timeoutMs, 700u);
        // Past the end of the script an echo is silent and uses up the whole 700 ms, so an empty
        // script means a target that never answers.
        const Echo e = sent < script_.size() ? script_[sent] : Echo{700, 0, 0, 0};
        ++sent;
        now_ += e.takesMs;
        if (e.replies) {
            // Writes status to bytes 4 to 7 and the round trip to bytes 8 to 11, lowest byte
            // first, as parseIcmpReply reads them. With no replies the buffer is left untouched.
            for (int i = 0; i < 4; ++i) {
                reply[4 + i] = static_cast<std::uint8_t>(e.status >> (8 * i));
                reply[8 + i] = static_cast<std::uint8_t>(e.rttMs >> (8 * i));
            }
        }
        return e.replies;
    }
    std::size_t sent = 0;

private:
    std::vector<Echo> script_;
    std::int64_t& now_;
};

struct LoopCase {
    const char* name;
    int count;
    // When set, a first echo that stays silent for the full 700 ms ends the loop. A quick failure
    // does not: the first case fails after 10 ms and still sends all three.
    bool boSom;
    std::vector<Echo> script;
    std::optional<double> best;
    std::size_t sent;
};

class IcmpLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(IcmpLoop, Echoes) {
    const auto& tc = GetParam();
    std::int64_t now = 0;
    ScriptedSender sender(tc.script, now);
    // The loop gets its time from this lambda, so the scripted delays pass without real waiting.
    const auto best = win::icmpEchoLoop(sender, 0x04030201u, tc.count, tc.boSom, [&] { return now; });
    EXPECT_EQ(best, tc.best);
    EXPECT_EQ(sender.sent, tc.sent);
}

// In the early-stop case the second echo would have answered in 5 ms, but the loop must end after
// one. In the error case the reply with status 11010 carries a round trip of 1, which must not
// beat the real answer of 9.
INSTANTIATE_TEST_SUITE_P(
    Table, IcmpLoop,
    ::testing::Values(
        LoopCase{"AnswersOnSecondEchoOnly", 3, true, {{10, 0, 0, 0}, {20, 1, 0, 33}, {20, 1, 0, 35}}, 33.0, 3},
        LoopCase{"SilentFirst700MsGivesUpEarly", 3, true, {{700, 0, 0, 0}, {20, 1, 0, 5}}, std::nullopt, 1},
        LoopCase{"NoEarlyStopSendsAllFive", 5, false, {}, std::nullopt, 5},
        LoopCase{"BestOfThree", 3, true, {{30, 1, 0, 30}, {20, 1, 0, 20}, {25, 1, 0, 25}}, 20.0, 3},
        LoopCase{"ErrorStatusIsNoAnswer", 2, false, {{5, 1, 11010, 1}, {5, 1, 0, 9}}, 9.0, 2},
        LoopCase{"AfterAnAnswerNoEarlyStop", 3, true, {{5, 1, 0, 9}, {700, 0, 0, 0}, {700, 0, 0, 0}}, 9.0, 3},
        LoopCase{"CountZeroSendsNothing", 0, true, {}, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The result or the error of a task that finishes on the real event loop
// (QCoro::waitFor never returns when the task throws).
struct PingOutcome {
    bool done = false;
    LatencyMs ms;
    bool invalidAddress = false;
};

// The outcome is shared because this coroutine can outlive its caller, which gives up after a time
// limit. done is set last, for a result and for a bad address alike, so a reader that sees it
// finds the other fields filled in.
Task<void> observePing(Task<LatencyMs> t, std::shared_ptr<PingOutcome> out) {
    try {
        out->ms = co_await t;
    } catch (const std::invalid_argument&) {
        out->invalidAddress = true;
    }
    out->done = true;
}

PingOutcome ping(std::string ip, int count) {
    auto out = std::make_shared<PingOutcome>();
    observePing(icmpPingMs(std::move(ip), count, true), out);
    // The result comes back through the event loop of this thread, so waiting has to process
    // events; a plain sleep would keep the coroutine from resuming. After ten seconds the wait
    // ends and the check below reports the hang.
    QElapsedTimer t;
    t.start();
    while (!out->done && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(out->done);
    return *out;
}

TEST(IcmpPingMs, RunsOnAWorkerAndDeliversOnTheLoop) {
    // Loopback: an answer when this process may open an ICMP socket (ping or raw), else none.
    const PingOutcome first = ping("127.0.0.1", 2);
    const PingOutcome again = ping("127.0.0.1", 1);
    // Whether loopback answers depends on the rights of the process, so the test asks for the same
    // outcome twice instead of a fixed one.
    EXPECT_EQ(first.ms.has_value(), again.ms.has_value());
    const PingOutcome bad = ping("1.2.3", 1);
    if (first.ms) {
        EXPECT_GE(*first.ms, 0.0);
        // With a working echo, a bad address is an error of the call (raised on the loop).
        EXPECT_TRUE(bad.invalidAddress);
    } else {
        EXPECT_FALSE(bad.ms.has_value());  // no handle: none before the address is read
        EXPECT_FALSE(bad.invalidAddress);
    }
}

// Every echo of a batch is out at the same time: a measurement never waits for
// a worker, so a target is none only when it did not answer. Each job here
// answers only once all of them run together (or gives up after 2 s).
TEST(IcmpPingMs, EveryEchoOfALargeBatchRunsAtOnce) {
    // Must exceed what a small thread pool would run at once. With eight threads, say, the first
    // eight jobs would wait two seconds for the others and return no answer, and the final count
    // would fall short of 40.
    constexpr int kTargets = 40;
    struct Barrier {
        std::mutex m;
        std::condition_variable cv;
        int arrived = 0;
    };
    auto b = std::make_shared<Barrier>();
    std::vector<std::shared_ptr<PingOutcome>> outs;
    for (int i = 0; i < kTargets; ++i) {
        // The barrier is captured by shared pointer, so it lives until the last worker has left
        // it, even if the test has already given up.
        std::function<LatencyMs()> job = [b]() -> LatencyMs {
            std::unique_lock l(b->m);
            ++b->arrived;
            b->cv.notify_all();
            // Waiting releases the mutex, which lets the other jobs arrive. The count never goes
            // down, so once the 40th job is in, the condition holds for each waiter however late
            // it wakes.
            if (!b->cv.wait_for(l, std::chrono::seconds(2), [&] { return b->arrived >= kTargets; }))
                return std::nullopt;
            return 12.0;
        };
        outs.push_back(std::make_shared<PingOutcome>());
        observePing(detail::onIcmpWorker(std::move(job)), outs.back());
    }
    QElapsedTimer t;
    t.start();
    const auto allDone = [&] { return std::all_of(outs.begin(), outs.end(), [](const auto& o) { return o->done; }); };
    while (!allDone() && t.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(allDone());
    int answered = 0;
    // A missing answer compares unequal to 12.0 and adds 0.
    for (const auto& o : outs) answered += o->ms == LatencyMs(12.0);
    EXPECT_EQ(answered, kTargets);
}

// ---- measureDirect with scripted probes in virtual time ----

struct Answer {
    std::int64_t afterMs;
    LatencyMs ms;
    bool fails = false;
};

// The answer is taken by value because the coroutine is suspended during the delay and needs its
// own copy. A failing probe throws after the delay, not at the call.
Task<LatencyMs> answerAfter(Clock* clock, Answer a) {
    co_await delay(*clock, a.afterMs);
    if (a.fails) throw std::runtime_error("probe failed");
    co_return a.ms;
}

struct Script {
    std::map<std::string, Answer> icmp, tcp;
    std::vector<std::string> calls;
};

// A call is logged when the probe starts, not when it answers. Targets without a script never give
// a time: icmp ends empty after 3000 ms, tcp443 after 800 ms. The clock is held as a plain pointer
// and must outlive the probes.
DirectProbes scripted(Clock* clock, std::shared_ptr<Script> s) {
    DirectProbes p;
    p.icmp = [clock, s](std::string ip) {
        s->calls.push_back("icmp " + ip);
        return answerAfter(clock, s->icmp.count(ip) ? s->icmp[ip] : Answer{3000, std::nullopt});
    };
    p.tcp443 = [clock, s](std::string host) {
        s->calls.push_back("tcp " + host);
        return answerAfter(clock, s->tcp.count(host) ? s->tcp[host] : Answer{800, std::nullopt});
    };
    return p;
}

struct MapOutcome {
    bool done = false;
    DirectLatencyMap map;
};

// Nothing is caught here: if a probe failure escaped from measureDirect, done would stay false and
// the test would fail.
Task<void> observe(Task<DirectLatencyMap> t, std::shared_ptr<MapOutcome> out) {
    out->map = co_await t;
    out->done = true;
}

// Five targets in total, three in g1 and two in g2. The region "empty" and the game g3 show what
// happens when there is nothing to probe.
const char* kLatency = R"({"games": {
  "g1": {"regions": [
    {"id": "fast", "method": "icmp", "targets": ["1.2.3.4", "5.6.7.8"]},
    {"id": "slow", "method": "tcp443", "targets": ["9.9.9.9"]},
    {"id": "empty", "method": "icmp", "targets": []}]},
  "g2": {"regions": [{"id": "r", "method": "tcp443", "targets": ["8.8.8.8", "8.8.4.4"]}]},
  "g3": {"regions": []}}})";

TEST(MeasureDirect, TakesTheBestTargetAndStopsAtTheLimit) {
    sim::VirtualClock clock;
    auto s = std::make_shared<Script>();
    s->icmp["1.2.3.4"] = {40, 40.0};
    s->icmp["5.6.7.8"] = {700, std::nullopt};  // silent
    s->tcp["9.9.9.9"] = {2000, 70.0};          // slower than the limit
    s->tcp["8.8.8.8"] = {30, 31.5};
    s->tcp["8.8.4.4"] = {10, std::nullopt, true};  // a failing probe counts as no answer
    auto out = std::make_shared<MapOutcome>();
    // g2 is asked for twice and nodata is unknown. The result has g2 once, in its first place, and
    // no entry for nodata.
    observe(measureDirect(GameLatencyData::parse(nlohmann::json::parse(kLatency)), {"g2", "nodata", "g1", "g3", "g2"},
                          1000, clock, scripted(&clock, s)),
            out);
    // Every target of every region starts at once.
    EXPECT_EQ(s->calls.size(), 5u);
    clock.advance(999);
    EXPECT_FALSE(out->done);
    clock.advance(1);
    ASSERT_TRUE(out->done);

    EXPECT_EQ(out->map.keys(), (std::vector<std::string>{"g2", "g1", "g3"}));
    EXPECT_EQ(out->map.at("g2").keys(), std::vector<std::string>{"r"});
    EXPECT_EQ(out->map.at("g2").at("r"), LatencyMs(31.5));
    EXPECT_EQ(out->map.at("g1").keys(), (std::vector<std::string>{"fast", "slow", "empty"}));
    EXPECT_EQ(out->map.at("g1").at("fast"), LatencyMs(40.0));
    // A region that ran out of time and one without targets both keep their key with no value, so
    // the caller still sees that they exist.
    EXPECT_EQ(out->map.at("g1").at("slow"), std::nullopt);
    EXPECT_EQ(out->map.at("g1").at("empty"), std::nullopt);
    EXPECT_TRUE(out->map.at("g3").empty());

    // The late answer changes nothing the caller holds.
    const DirectLatencyMap held = out->map;
    clock.advance(5000);
    EXPECT_EQ(out->map, held);
}

TEST(MeasureDirect, FinishesEarlyWhenAllAnswerAndUsesEachRegionsMethod) {
    sim::VirtualClock clock;
    auto s = std::make_shared<Script>();
    s->icmp["1.2.3.4"] = {5, 12.0};
    s->icmp["5.6.7.8"] = {6, 11.0};
    s->tcp["9.9.9.9"] = {7, 70.0};
    auto out = std::make_shared<MapOutcome>();
    observe(measureDirect(GameLatencyData::parse(nlohmann::json::parse(kLatency)), {"g1"}, 5000, clock,
                          scripted(&clock, s)),
            out);
    // Probes start in the order of regions and then of targets, each with the method of its
    // region.
    EXPECT_EQ(s->calls, (std::vector<std::string>{"icmp 1.2.3.4", "icmp 5.6.7.8", "tcp 9.9.9.9"}));
    // The last of the three answers comes at 7 ms, and the result must be ready then and not at
    // the 5000 ms limit. The better time of "fast" arrives second, 11 after 12, so the first
    // answer must not settle the region.
    clock.advance(7);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->map.at("g1").at("fast"), LatencyMs(11.0));
    EXPECT_EQ(out->map.at("g1").at("slow"), LatencyMs(70.0));
}

TEST(MeasureDirect, NoKnownGamesGivesAnEmptyMapAtOnce) {
    sim::VirtualClock clock;
    auto out = std::make_shared<MapOutcome>();
    observe(measureDirect(GameLatencyData{}, {"a", "b"}, 1000, clock, scripted(&clock, std::make_shared<Script>())), out);
    // The clock is not advanced, so the result cannot depend on the 1000 ms limit.
    clock.runPending();
    EXPECT_TRUE(out->done);
    EXPECT_TRUE(out->map.empty());
}

}  // namespace
