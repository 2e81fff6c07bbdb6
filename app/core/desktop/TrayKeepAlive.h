#pragma once
// Two ways of keeping the tray icon alive, as loops over the actions they are
// given: re-adds at fixed delays after a start at logon (the shell may still be
// starting and drop icons), and a check every 5 s that the icon still exists.
#include "base/async/Clock.h"
#include "base/async/Task.h"

#include <array>
#include <cstdint>
#include <functional>

namespace qx {

struct TrayKeepAlive {
    using Action = std::function<Task<void>()>;
    using Delay = std::function<Task<void>(std::int64_t ms)>;
    using Alive = std::function<bool()>;

    static constexpr std::array<std::int64_t, 6> kReAddDelaysMs{2'000, 5'000, 8'000, 15'000, 30'000, 60'000};
    static constexpr std::int64_t kWatchEveryMs = 5'000;
    static constexpr std::int64_t kWatchReAddLimitMs = 10'000;

    // For each delay: stop unless alive, wait, stop unless alive, destroy, add
    // (the errors of both swallowed).
    static Task<void> reAddTrayIcon(Action add, Action destroy, Alive alive, Delay delay);
    // While alive: wait 5 s, stop unless alive; when exists() says no, destroy and
    // add again, the two bounded by 10 s. Errors and the time-out are swallowed.
    static Task<void> watchTrayIcon(std::function<bool()> exists, Action add, Action destroy, Alive alive,
                                    Delay delay, Clock& clock);
};

}  // namespace qx
