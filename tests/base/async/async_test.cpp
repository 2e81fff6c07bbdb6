#include "base/async/Combinators.h"
#include "base/async/OffLoop.h"
#include "base/async/QtClock.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using qx::Deferred;
using qx::Task;
using qx::sim::VirtualClock;

namespace {

Task<int> valueAfter(qx::Clock& c, std::int64_t ms, int v) {
    co_await qx::delay(c, ms);
    co_return v;
}

Task<int> failAfter(qx::Clock& c, std::int64_t ms) {
    co_await qx::delay(c, ms);
    throw std::runtime_error("boom");
}

Task<bool> boolAfter(qx::Clock& c, std::int64_t ms, bool v) {
    co_await qx::delay(c, ms);
    co_return v;
}

// Records the result of a task into a plain struct, so a test can look at it
// without a running event loop.
template <typename T>
struct Outcome {
    bool done = false;
    T value{};
    std::string error;
};

template <typename T>
Task<void> capture(Task<T> t, std::shared_ptr<Outcome<T>> out) {
    try {
        T v = co_await t;
        out->value = std::move(v);
    } catch (const std::exception& e) {
        out->error = e.what();
    }
    out->done = true;
}

template <typename T>
std::shared_ptr<Outcome<T>> observe(Task<T> t) {
    auto o = std::make_shared<Outcome<T>>();
    capture(std::move(t), o);
    return o;
}

}  // namespace

TEST(VirtualClock, FiresInTimeOrderThenStartOrder) {
    VirtualClock c;
    std::vector<std::string> seen;
    c.singleShot(30, [&] { seen.push_back("c30"); });
    c.singleShot(10, [&] { seen.push_back("a10"); });
    c.singleShot(10, [&] { seen.push_back("b10"); });
    c.post([&] { seen.push_back("post"); });
    c.advance(9);
    EXPECT_EQ(seen, (std::vector<std::string>{"post"}));
    c.advance(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"post", "a10", "b10"}));
    EXPECT_EQ(c.monotonicMs(), 10);
    c.advance(100);
    EXPECT_EQ(seen.back(), "c30");
    EXPECT_EQ(c.monotonicMs(), 110);
}

TEST(VirtualClock, TimerStartedInCallbackFiresWithinSameAdvanceWhenDue) {
    VirtualClock c;
    std::vector<std::int64_t> at;
    c.singleShot(5, [&] {
        at.push_back(c.monotonicMs());
        c.singleShot(5, [&] { at.push_back(c.monotonicMs()); });
    });
    c.advance(20);
    EXPECT_EQ(at, (std::vector<std::int64_t>{5, 10}));
}

TEST(VirtualClock, CancelAndPeriodic) {
    VirtualClock c;
    int ticks = 0;
    auto id = c.periodic(100, [&] { ++ticks; });
    auto gone = c.singleShot(50, [&] { ADD_FAILURE() << "cancelled timer fired"; });
    EXPECT_TRUE(c.isActive(gone));
    c.cancel(gone);
    EXPECT_FALSE(c.isActive(gone));
    c.advance(350);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(c.isActive(id));
    c.cancel(id);
    c.advance(1000);
    EXPECT_EQ(ticks, 3);
}

TEST(VirtualClock, PeriodicCanCancelItselfAndTimerObjectCancelsOnDestruction) {
    VirtualClock c;
    int ticks = 0;
    qx::TimerId id = 0;
    id = c.periodic(10, [&] {
        if (++ticks == 2) c.cancel(id);
    });
    {
        qx::Timer t(c);
        t.start(5, [] { ADD_FAILURE() << "timer of a destroyed owner fired"; });
        EXPECT_TRUE(t.isActive());
    }
    c.advance(100);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(c.pendingTimers(), 0u);
}

TEST(VirtualClock, DelayResumesCoroutineInlineAtItsTime) {
    VirtualClock c;
    auto r = observe(valueAfter(c, 210'000, 7));
    c.advance(209'999);
    EXPECT_FALSE(r->done);
    c.advance(1);
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->value, 7);
}

TEST(WithTimeout, InTimeValueAndLateValueDropped) {
    VirtualClock c;
    auto fast = observe(qx::withTimeout(c, valueAfter(c, 100, 1), 500));
    auto slow = observe(qx::withTimeout(c, valueAfter(c, 900, 2), 500));
    c.advance(100);
    ASSERT_TRUE(fast->done);
    EXPECT_EQ(fast->value, std::optional<int>(1));
    c.advance(400);
    ASSERT_TRUE(slow->done);
    EXPECT_EQ(slow->value, std::nullopt);
    c.advance(1000);  // the late value arrives and must change nothing
    EXPECT_EQ(slow->value, std::nullopt);
    EXPECT_EQ(c.pendingTimers(), 0u);
}

TEST(WithTimeout, ErrorInTimeIsRethrownLateErrorIsDropped) {
    VirtualClock c;
    auto early = observe(qx::withTimeout(c, failAfter(c, 10), 500));
    auto late = observe(qx::withTimeout(c, failAfter(c, 800), 500));
    c.advance(1000);
    EXPECT_EQ(early->error, "boom");
    EXPECT_TRUE(late->error.empty());
    EXPECT_EQ(late->value, std::nullopt);
}

TEST(SharedResult, ThreeCallersOneRunEachGetsTheValue) {
    VirtualClock c;
    int runs = 0;
    auto work = [&runs](qx::Clock& clock) -> Task<int> {  // no captures in coroutine
        return valueAfter(clock, 50, ++runs * 10);
    };
    qx::SharedResult<int> shared(work(c));
    auto a = observe(shared.task());
    auto b = observe(shared.task());
    c.advance(10);
    auto d = observe(shared.task());
    c.advance(40);
    for (auto* o : {a.get(), b.get(), d.get()}) {
        ASSERT_TRUE(o->done);
        EXPECT_EQ(o->value, 10);
    }
    auto after = observe(shared.task());  // awaited after completion
    EXPECT_TRUE(after->done);
    EXPECT_EQ(after->value, 10);
    EXPECT_EQ(runs, 1);
}

TEST(SharedResult, ErrorReachesEveryCaller) {
    VirtualClock c;
    qx::SharedResult<int> shared(failAfter(c, 5));
    auto a = observe(shared.task());
    auto b = observe(shared.task());
    c.advance(5);
    EXPECT_EQ(a->error, "boom");
    EXPECT_EQ(b->error, "boom");
}

TEST(WhenAll, ResultsInTaskOrderAndFirstErrorAfterAll) {
    VirtualClock c;
    std::vector<Task<int>> ts;
    ts.push_back(valueAfter(c, 30, 1));
    ts.push_back(valueAfter(c, 10, 2));
    ts.push_back(valueAfter(c, 20, 3));
    auto all = observe(qx::whenAll(std::move(ts)));
    c.advance(29);
    EXPECT_FALSE(all->done);
    c.advance(1);
    ASSERT_TRUE(all->done);
    EXPECT_EQ(all->value, (std::vector<int>{1, 2, 3}));

    std::vector<Task<int>> bad;
    bad.push_back(valueAfter(c, 50, 1));
    bad.push_back(failAfter(c, 10));
    auto failed = observe(qx::whenAll(std::move(bad)));
    c.advance(10);
    EXPECT_FALSE(failed->done);  // waits for the others
    c.advance(40);
    EXPECT_EQ(failed->error, "boom");

    auto none = observe(qx::whenAll(std::vector<Task<int>>{}));
    EXPECT_TRUE(none->done);
}

TEST(FirstTrue, EarliestTrueWinsFailuresCountAsFalse) {
    VirtualClock c;
    std::vector<Task<bool>> ts;
    ts.push_back(boolAfter(c, 10, false));
    ts.push_back(boolAfter(c, 40, true));
    ts.push_back(boolAfter(c, 90, true));
    auto r = observe(qx::firstTrue(std::move(ts)));
    c.advance(39);
    EXPECT_FALSE(r->done);
    c.advance(1);
    ASSERT_TRUE(r->done);
    EXPECT_TRUE(r->value);

    std::vector<Task<bool>> no;
    no.push_back(boolAfter(c, 10, false));
    no.push_back([](qx::Clock& clock) -> Task<bool> { return failAfter(clock, 20).then([](int) { return true; }); }(c));
    auto n = observe(qx::firstTrue(std::move(no)));
    c.advance(20);
    ASSERT_TRUE(n->done);
    EXPECT_FALSE(n->value);
    c.advance(100);  // the late 90 ms true of the first group changes nothing
    EXPECT_TRUE(r->value);
}

TEST(Spawn, UncaughtErrorGoesToTheReplaceableHook) {
    VirtualClock c;
    std::vector<std::string> reported;
    qx::setUncaughtErrorHook([&](std::exception_ptr e, const std::string& where) {
        reported.push_back(where + ": " + qx::describeError(e));
    });
    qx::spawn(failAfter(c, 5), "refresh");
    qx::spawn(valueAfter(c, 5, 1), "ok");
    EXPECT_TRUE(reported.empty());
    c.advance(5);
    qx::setUncaughtErrorHook({});
    EXPECT_EQ(reported, (std::vector<std::string>{"refresh: boom"}));
}

TEST(Deferred, AnswerLaterAndSettleOnce) {
    Deferred<std::string> d;
    auto a = observe(d.task());
    EXPECT_FALSE(a->done);
    EXPECT_TRUE(d.resolve("first"));
    EXPECT_FALSE(d.resolve("second"));
    EXPECT_FALSE(d.reject(std::make_exception_ptr(std::runtime_error("x"))));
    ASSERT_TRUE(a->done);
    EXPECT_EQ(a->value, "first");
}

// The safe pattern for coroutines that outlive the scope that started them:
// a free coroutine that takes its state by value. A capturing coroutine lambda
// would read its captures from the lambda object, which is gone by the time
// the coroutine resumes.
namespace {
struct Counter {
    int hits = 0;
};
Task<void> bumpLater(qx::Clock& c, std::shared_ptr<Counter> counter, std::string label, std::vector<std::string>* log) {
    co_await qx::delay(c, 100);
    counter->hits++;
    log->push_back(label);  // label lives in this frame, not in a dead lambda
}
}  // namespace

TEST(CoroutinePattern, StateTakenByValueOutlivesTheStartingScope) {
    VirtualClock c;
    std::vector<std::string> log;
    std::weak_ptr<Counter> watch;
    {
        auto counter = std::make_shared<Counter>();
        watch = counter;
        auto starter = [&c, &log](std::shared_ptr<Counter> cnt) {
            // The lambda itself is not a coroutine; it hands everything over by value.
            qx::spawn(bumpLater(c, std::move(cnt), std::string("from a scope that ended"), &log));
        };
        starter(counter);
    }  // starter, counter and the string temporaries are gone
    EXPECT_FALSE(watch.expired());  // the frame keeps the state alive
    c.advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"from a scope that ended"}));
    EXPECT_TRUE(watch.expired());  // and releases it when done
}

TEST(QtClock, RealTimersFireOnTheEventLoop) {
    qx::QtClock c;
    std::vector<int> order;
    c.singleShot(20, [&] { order.push_back(2); });
    c.singleShot(0, [&] { order.push_back(1); });
    auto cancelled = c.singleShot(5, [&] { order.push_back(99); });
    c.cancel(cancelled);
    auto r = observe(valueAfter(c, 30, 5));
    QCoro::waitFor(qx::withTimeout(c, valueAfter(c, 40, 0), 2000));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->value, 5);
    EXPECT_GE(c.monotonicMs(), 40);
}

namespace {

Task<std::string> outcomeOf(Task<int> t) {
    try {
        const int v = co_await t;
        co_return std::to_string(v);
    } catch (const std::exception& e) {
        co_return std::string("threw ") + e.what();
    }
}

}  // namespace

// Work off the loop answers on the loop that asked: its value, or what it threw;
// a pool of one thread keeps the works in the order given.
TEST(OffLoop, AnswersTheValueOrTheErrorInOrder) {
    std::function<int()> value = [] { return 7; };
    std::function<int()> fails = []() -> int { throw std::runtime_error("locked"); };
    EXPECT_EQ(QCoro::waitFor(outcomeOf(qx::offLoop(value))), "7");
    EXPECT_EQ(QCoro::waitFor(outcomeOf(qx::offLoop(fails))), "threw locked");

    QThreadPool one;
    one.setMaxThreadCount(1);
    std::vector<int> order;  // touched by the pool's one thread only
    std::vector<Task<void>> works;
    for (int i = 0; i < 5; ++i) {
        std::function<void()> work = [&order, i] {
            if (i == 0) QThread::msleep(50);  // the first is slowest: a second thread would overtake it
            order.push_back(i);
        };
        works.push_back(qx::offLoop(std::move(work), &one));
    }
    for (auto& w : works) QCoro::waitFor(std::move(w));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}
