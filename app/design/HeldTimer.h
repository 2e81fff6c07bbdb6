#pragma once
// A one-shot timer that stands still while it is held and runs on with the time
// it had left once let go: a toast stays while the person is on it (its focus,
// the pointer over it). On the one clock service.
#include "base/async/Clock.h"

#include <cstdint>
#include <functional>

namespace qx {

class HeldTimer {
public:
    explicit HeldTimer(Clock& clock) : clock_(clock), timer_(clock) {}

    // Runs done after ms of time not held; replaces what was started before.
    void start(std::int64_t ms, std::function<void()> done);
    void stop();
    void hold(bool held);
    bool held() const { return held_; }
    // Started and not yet run (held or not).
    bool pending() const { return static_cast<bool>(done_); }
    std::int64_t leftMs() const;

private:
    void run();
    Clock& clock_;
    Timer timer_;
    std::function<void()> done_;
    std::int64_t left_ = 0;
    std::int64_t deadline_ = 0;
    bool held_ = false;
};

}  // namespace qx
