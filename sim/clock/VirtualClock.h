#pragma once
#include "base/async/Clock.h"

#include <cstdint>
#include <map>
#include <unordered_map>

namespace qx::sim {

// Virtual time for tests: nothing happens until advance(), which fires every due
// timer in time order (ties in start order) and resumes waiting coroutines inline.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t wallStartMs = 1'780'000'000'000);

    std::int64_t nowMs() const override { return wallBase_ + now_; }
    std::int64_t monotonicMs() const override { return now_; }
    TimerId startTimer(std::int64_t ms, bool periodic, Callback cb) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;

    // Moves time forward by ms, firing what falls due on the way.
    void advance(std::int64_t ms);
    // Fires what is due now (posted work and 0 ms timers), repeatedly.
    void runPending() { advance(0); }
    // Advances in steps until pred() holds or maxMs have passed; true when it held.
    template <typename Pred>
    bool advanceUntil(Pred pred, std::int64_t maxMs, std::int64_t stepMs = 1) {
        runPending();
        for (std::int64_t t = 0; !pred() && t < maxMs; t += stepMs) advance(stepMs);
        return pred();
    }
    // Elapsed virtual time since construction.
    std::int64_t elapsed() const { return now_; }
    void setWallMs(std::int64_t wallMs) { wallBase_ = wallMs - now_; }
    std::size_t pendingTimers() const { return timers_.size(); }

private:
    struct Entry {
        std::int64_t due;
        std::int64_t interval;
        bool periodic;
        Callback cb;
    };
    using Key = std::pair<std::int64_t, std::uint64_t>;  // (due, sequence)

    std::int64_t now_ = 0;
    std::int64_t wallBase_;
    std::uint64_t seq_ = 0;
    TimerId next_ = 1;
    std::unordered_map<TimerId, Entry> timers_;
    std::map<Key, TimerId> queue_;
    std::unordered_map<TimerId, Key> keyOf_;
};

// Installs a virtual clock as the process-wide clock for a test's lifetime.
class ScopedVirtualClock {
public:
    ScopedVirtualClock() { Clock::setInstance(&clock_); }
    ~ScopedVirtualClock() { Clock::setInstance(nullptr); }
    VirtualClock& operator*() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

private:
    VirtualClock clock_;
};

}  // namespace qx::sim
