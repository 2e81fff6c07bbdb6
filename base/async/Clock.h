#pragma once
// The one clock and timer service: every timer, delay and clock reading of the
// application goes through it, so tests can run in virtual time.
#include <coroutine>
#include <cstdint>
#include <functional>

namespace qx {

using TimerId = std::uint64_t;

class Clock {
public:
    using Callback = std::function<void()>;

    virtual ~Clock() = default;

    // Wall-clock time, milliseconds since the Unix epoch.
    virtual std::int64_t nowMs() const = 0;
    // Monotonic time in milliseconds; only differences mean anything.
    virtual std::int64_t monotonicMs() const = 0;
    // Monotonic time in microseconds, for measurements finer than a millisecond.
    virtual std::int64_t monotonicUs() const { return monotonicMs() * 1000; }

    // Starts a timer; the callback runs on the event loop, never inline.
    virtual TimerId startTimer(std::int64_t ms, bool periodic, Callback cb) = 0;
    virtual void cancel(TimerId id) = 0;
    virtual bool isActive(TimerId id) const = 0;

    TimerId singleShot(std::int64_t ms, Callback cb) { return startTimer(ms, false, std::move(cb)); }
    TimerId periodic(std::int64_t ms, Callback cb) { return startTimer(ms, true, std::move(cb)); }
    // Deferred delivery: runs after the current call stack has unwound.
    void post(Callback cb) { startTimer(0, false, std::move(cb)); }

    // The process-wide clock (a real one unless replaced, e.g. by a test).
    static Clock& instance();
    static void setInstance(Clock* clock);  // nullptr restores the real clock
};

// A timer owned by an object: cancelled when restarted or destroyed.
class Timer {
public:
    explicit Timer(Clock& clock) : clock_(&clock) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { stop(); }

    void start(std::int64_t ms, Clock::Callback cb) {
        stop();
        id_ = clock_->singleShot(ms, std::move(cb));
    }
    void startPeriodic(std::int64_t ms, Clock::Callback cb) {
        stop();
        id_ = clock_->periodic(ms, std::move(cb));
    }
    void stop() {
        if (id_) clock_->cancel(id_);
        id_ = 0;
    }
    bool isActive() const { return id_ && clock_->isActive(id_); }

private:
    Clock* clock_;
    TimerId id_ = 0;
};

// `co_await delay(clock, ms)` resumes the coroutine from a timer of that clock.
class DelayAwaitable {
public:
    DelayAwaitable(Clock& clock, std::int64_t ms) : clock_(clock), ms_(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        clock_.singleShot(ms_, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock& clock_;
    std::int64_t ms_;
};

inline DelayAwaitable delay(Clock& clock, std::int64_t ms) { return {clock, ms}; }
inline DelayAwaitable delay(std::int64_t ms) { return {Clock::instance(), ms}; }

}  // namespace qx
