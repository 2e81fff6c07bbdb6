#include "app/core/desktop/TrayKeepAlive.h"

#include "base/async/Combinators.h"

namespace qx {

namespace {
Task<void> swallowed(TrayKeepAlive::Action action) {
    try {
        Task<void> t = action();
        co_await t;
    } catch (...) {
    }
}

Task<void> destroyThenAdd(TrayKeepAlive::Action add, TrayKeepAlive::Action destroy) {
    co_await swallowed(std::move(destroy));
    Task<void> t = add();
    co_await t;
}
}  // namespace

Task<void> TrayKeepAlive::reAddTrayIcon(Action add, Action destroy, Alive alive, Delay delay) {
    for (const std::int64_t ms : kReAddDelaysMs) {
        if (!alive()) co_return;
        Task<void> wait = delay(ms);
        co_await wait;
        if (!alive()) co_return;
        co_await swallowed(destroy);
        co_await swallowed(add);
    }
}

Task<void> TrayKeepAlive::watchTrayIcon(std::function<bool()> exists, Action add, Action destroy, Alive alive,
                                         Delay delay, Clock& clock) {
    while (alive()) {
        Task<void> wait = delay(kWatchEveryMs);
        co_await wait;
        if (!alive()) co_return;
        bool there = true;
        try {
            there = exists();
        } catch (...) {
            there = true;  // cannot tell: leave the icon alone
        }
        if (there) continue;
        try {
            co_await withTimeout(clock, destroyThenAdd(add, destroy), kWatchReAddLimitMs);
        } catch (...) {
        }
    }
}

}  // namespace qx
