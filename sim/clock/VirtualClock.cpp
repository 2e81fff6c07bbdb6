#include "sim/clock/VirtualClock.h"

#include <stdexcept>

namespace qx::sim {

VirtualClock::VirtualClock(std::int64_t wallStartMs) : wallBase_(wallStartMs) {}

TimerId VirtualClock::startTimer(std::int64_t ms, bool periodic, Callback cb) {
    if (ms < 0) ms = 0;
    const TimerId id = next_++;
    const Key key{now_ + ms, seq_++};
    timers_.emplace(id, Entry{key.first, periodic ? std::max<std::int64_t>(ms, 1) : ms, periodic, std::move(cb)});
    queue_.emplace(key, id);
    keyOf_.emplace(id, key);
    return id;
}

void VirtualClock::cancel(TimerId id) {
    auto k = keyOf_.find(id);
    if (k == keyOf_.end()) return;
    queue_.erase(k->second);
    keyOf_.erase(k);
    timers_.erase(id);
}

bool VirtualClock::isActive(TimerId id) const { return timers_.count(id) != 0; }

void VirtualClock::advance(std::int64_t ms) {
    const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
    std::size_t fired = 0;
    while (!queue_.empty()) {
        auto first = queue_.begin();
        if (first->first.first > target) break;
        if (++fired > 10'000'000) throw std::runtime_error("VirtualClock: runaway timers");
        const TimerId id = first->second;
        now_ = first->first.first;
        queue_.erase(first);
        keyOf_.erase(id);
        auto it = timers_.find(id);
        if (it->second.periodic) {
            const Key key{now_ + it->second.interval, seq_++};
            queue_.emplace(key, id);
            keyOf_.emplace(id, key);
            auto cb = it->second.cb;  // the callback may cancel its own timer
            cb();
        } else {
            auto cb = std::move(it->second.cb);
            timers_.erase(it);
            cb();
        }
    }
    now_ = target;
}

}  // namespace qx::sim
