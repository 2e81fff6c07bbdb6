/*
 * Runs each timer as a QTimer and keeps its callback in timers_ under an id. startTimer adds the
 * entry; a one-shot leaves the map when it fires, a periodic one stays until cancel. Timeouts and
 * cancels look the id up first, so a stale id does nothing.
 */
#include "base/async/QtClock.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace qx {

struct QtClock::Entry {
    QTimer* timer = nullptr;
    Callback cb;
    bool periodic = false;
};

QtClock::QtClock() { mono_.start(); }

// The QTimers are children of owner_ and go with it.
QtClock::~QtClock() = default;

std::int64_t QtClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

std::int64_t QtClock::monotonicMs() const { return mono_.elapsed(); }

std::int64_t QtClock::monotonicUs() const { return mono_.nsecsElapsed() / 1000; }

TimerId QtClock::startTimer(std::int64_t ms, bool periodic, Callback cb) {
    const TimerId id = next_++;
    auto e = std::make_unique<Entry>();
    e->timer = new QTimer(&owner_);
    e->timer->setSingleShot(!periodic);
    e->timer->setTimerType(Qt::PreciseTimer);
    // QTimer takes an int interval: -5 becomes 0, and 3000000000 becomes 2147483647, about 24.8
    // days.
    const auto clamped = std::clamp<std::int64_t>(ms, 0, std::numeric_limits<int>::max());
    e->timer->setInterval(static_cast<int>(clamped));
    e->cb = std::move(cb);
    e->periodic = periodic;
    QObject::connect(e->timer, &QTimer::timeout, &owner_, [this, id] { fire(id); });
    e->timer->start();
    timers_.emplace(id, std::move(e));
    return id;
}

void QtClock::fire(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second->periodic) {
        auto cb = it->second->cb;  // a copy: the callback may cancel its own timer
        cb();
        return;
    }
    // The entry leaves the map before its callback runs, so the callback sees the timer as
    // inactive and may start or cancel timers freely. The QTimer is still emitting timeout here,
    // hence deleteLater.
    auto entry = std::move(it->second);
    timers_.erase(it);
    entry->timer->deleteLater();
    entry->cb();
}

void QtClock::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Deletion waits for the event loop, so the timer is stopped first.
    it->second->timer->stop();
    it->second->timer->deleteLater();
    timers_.erase(it);
}

bool QtClock::isActive(TimerId id) const { return timers_.count(id) != 0; }

}  // namespace qx
