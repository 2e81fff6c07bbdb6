/*
 * Checks that PrefetchQgx hands out nothing by itself and merely keeps session, state and a
 * one-time commit, and that both lockdown queries come back empty whatever the protocol hook does.
 * Log lines are captured through a callback or the global debug sink. The sink and the hook are
 * process-wide, so the tests put them back.
 */
#include "base/log/DebugLog.h"
#include "app/core/routing/Lockdown.h"
#include "app/core/routing/PrefetchQgx.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace qx;

namespace {

TEST(PrefetchQgx, NothingIsEverPrefetchedHere) {
    std::vector<std::string> lines;
    PrefetchQgx p([] { return 4; }, [&](const std::string& s) { lines.push_back(s); });
    p.batDauPhien();
    EXPECT_EQ(p.session(), 1);
    EXPECT_EQ(p.state(), PrefetchQgx::St::none);
    EXPECT_FALSE(p.nhan("s1").has_value());
    EXPECT_FALSE(p.nhan("").has_value());
    EXPECT_FALSE(p.boVi("timeout"));
    EXPECT_FALSE(p.layCommit("s1").has_value());
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(p.pre(), 0);
    EXPECT_EQ(p.esc(), 0);
}

TEST(PrefetchQgx, UsedMarksPreAndCommitsOnceForItsServer) {
    std::vector<std::string> lines;
    PrefetchQgx p([] { return 0; }, [&](const std::string& s) { lines.push_back(s); });
    p.batDauPhien();
    p.daDung(1'000);
    EXPECT_EQ(p.state(), PrefetchQgx::St::dung);
    EXPECT_EQ(p.pre(), 1);
    // Both numbers stay at -1 although daDung was given 1'000: with nothing prefetched there is no
    // value to report.
    EXPECT_EQ(lines, std::vector<std::string>{"used ep=-1 ms=-1"});
    EXPECT_FALSE(p.boVi("late"));  // dung is not droppable
    // Asking for another server is refused without using up the commit, which the next call still
    // gets.
    EXPECT_FALSE(p.layCommit("other").has_value());
    const auto commit = p.layCommit("");
    ASSERT_TRUE(commit.has_value());
    EXPECT_EQ(*commit, std::make_pair(std::string(), std::string()));
    EXPECT_FALSE(p.layCommit("").has_value());

    p.daDung(2'000);
    EXPECT_FALSE(p.nhan("x").has_value());  // asking clears the pending commit
    EXPECT_FALSE(p.layCommit("").has_value());

    // A new session takes the next number and resets state and counter.
    p.batDauPhien();
    EXPECT_EQ(p.session(), 2);
    EXPECT_EQ(p.pre(), 0);
    EXPECT_EQ(p.state(), PrefetchQgx::St::none);
}

TEST(PrefetchQgx, DefaultLoggerWritesQxnoiLines) {
    std::vector<std::string> lines;
    setDebugSink([&](const std::string& l) { lines.push_back(l); });
    PrefetchQgx p([] { return 0; });
    p.batDauPhien();
    p.daDung(5);
    // The sink writes into a local vector, so it has to be removed before this function ends.
    setDebugSink({});
    EXPECT_EQ(lines, std::vector<std::string>{"QXNOI prefetch used ep=-1 ms=-1"});
}

TEST(Lockdown, AlwaysNoneAndAsksTheProtocolHookFirst) {
    int asked = 0;
    auto saved = lockdownDangQgx;
    // The outer lambda is no coroutine: it counts and then returns the task of a lambda without
    // captures. No coroutine frame thus depends on a capture whose lambda may be gone.
    lockdownDangQgx = [&asked]() -> Task<bool> {
        ++asked;
        return []() -> Task<bool> { co_return true; }();
    };
    EXPECT_FALSE(QCoro::waitFor(docLockdown()).has_value());
    EXPECT_FALSE(QCoro::waitFor(docLockdownThat()).has_value());
    EXPECT_EQ(asked, 2);

    // This hook throws before any task exists, so the call itself must be guarded, not just the
    // await.
    lockdownDangQgx = []() -> Task<bool> { throw std::runtime_error("no"); };
    EXPECT_FALSE(QCoro::waitFor(docLockdownThat()).has_value());
    lockdownDangQgx = saved;
    EXPECT_FALSE(QCoro::waitFor(docLockdown()).has_value());
}

}  // namespace
