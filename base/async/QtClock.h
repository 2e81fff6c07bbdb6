/*
 * Declares a Clock that maps ids to QTimer entries and reads monotonic time from an elapsed timer.
 * Its timers belong to the thread that built the clock, so they must be started there and need its
 * event loop.
 */
#pragma once
#include "base/async/Clock.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <unordered_map>

class QTimer;

namespace qx {

// The real clock: timers are QTimers on the thread's event loop.
class QtClock final : public Clock {
public:
    QtClock();
    // Defined in the .cpp, because destroying the unique_ptrs in timers_ needs the complete Entry.
    ~QtClock() override;

    std::int64_t nowMs() const override;
    std::int64_t monotonicMs() const override;
    std::int64_t monotonicUs() const override;
    TimerId startTimer(std::int64_t ms, bool periodic, Callback cb) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;

private:
    struct Entry;
    void fire(TimerId id);

    QObject owner_;
    QElapsedTimer mono_;
    // Starts at 1 because Timer uses 0 for no timer.
    TimerId next_ = 1;
    std::unordered_map<TimerId, std::unique_ptr<Entry>> timers_;
};

}  // namespace qx
