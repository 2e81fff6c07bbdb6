// The TCP connect race in virtual time: the winner as soon as nothing still
// running can beat or tie it, ties by position, and the full list of times.
#include "base/async/Deferred.h"
#include "app/core/state/TcpRace.h"
#include "tests/core/state/AppStateFixture.h"

namespace qx::test {
namespace {

// Each probe waits until the test answers it (or gives no answer at the time-out).
class ManualProber final : public TcpProber {
public:
    explicit ManualProber(Clock& clock) : clock_(clock) {}
    Task<int> connectMs(std::string host, int, std::int64_t timeoutMs) override {
        Deferred<int> answer = answers_[host];
        Timer limit(clock_);
        limit.start(timeoutMs, [answer]() mutable { answer.resolve(kNoAnswerMs); });
        int ms = co_await answer;
        co_return ms;
    }
    void answer(const std::string& host, int ms) { answers_[host].resolve(ms); }

private:
    Clock& clock_;
    std::map<std::string, Deferred<int>> answers_;
};

class TcpRaceTest : public AppStateFixture {
protected:
    ManualProber manual{clock};
    std::vector<TcpTarget> targets(std::initializer_list<const char*> hosts) {
        std::vector<TcpTarget> out;
        for (const char* h : hosts) out.push_back({h, 8443});
        return out;
    }
};

TEST_F(TcpRaceTest, TheWinnerComesOneMillisecondAfterTheFirstAnswerWhileAnEarlierTargetIsSilent) {
    TcpRace race(clock, manual, targets({"a", "b", "c"}), 1'000);
    auto winner = start(race.winner());
    auto times = start(race.times());
    clock.advance(20);
    manual.answer("b", 20);
    clock.runPending();
    EXPECT_FALSE(winner.isReady()) << "a could still answer in the same millisecond";
    clock.advance(1);
    ASSERT_TRUE(winner.isReady());
    EXPECT_EQ(wait(winner), std::optional<std::size_t>(1));
    EXPECT_FALSE(times.isReady());
    manual.answer("c", 300);
    clock.advance(1'000);
    ASSERT_TRUE(times.isReady());
    EXPECT_EQ(wait(times), (std::vector<int>{kNoAnswerMs, 20, 300}));
}

TEST_F(TcpRaceTest, AnEarlierTargetThatTiesAfterTheFirstAnswerStillWins) {
    TcpRace race(clock, manual, targets({"a", "b"}), 1'000);
    auto winner = start(race.winner());
    clock.advance(20);
    manual.answer("b", 20);
    manual.answer("a", 20);  // same millisecond, heard second
    clock.runPending();
    ASSERT_TRUE(winner.isReady());
    EXPECT_EQ(wait(winner), std::optional<std::size_t>(0));
}

TEST_F(TcpRaceTest, TheFirstTargetAnsweringIsChosenAtOnce) {
    TcpRace race(clock, manual, targets({"a", "b", "c"}), 1'000);
    auto winner = start(race.winner());
    clock.advance(5);
    manual.answer("a", 5);
    clock.runPending();
    ASSERT_TRUE(winner.isReady());
    EXPECT_EQ(wait(winner), std::optional<std::size_t>(0));
}

TEST_F(TcpRaceTest, NoAnswerAtAllIsKnownAtTheTimeOut) {
    TcpRace race(clock, manual, targets({"a", "b"}), 1'000);
    auto winner = start(race.winner());
    clock.advance(999);
    EXPECT_FALSE(winner.isReady());
    clock.advance(1);
    ASSERT_TRUE(winner.isReady());
    EXPECT_EQ(wait(winner), std::nullopt);
    TcpRace none(clock, manual, {}, 1'000);
    auto empty = start(none.winner());
    EXPECT_TRUE(empty.isReady());
}

}  // namespace
}  // namespace qx::test
