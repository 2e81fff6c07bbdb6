#pragma once
// One try of a connect: what the pipeline, the retry timer and the watchdog
// know of it. Every fresh start assigns Attempt{}; a retry keeps its peer and
// its deadline (Attempt::retryOf), so no field is left over from another try.
#include "app/core/tunnel/WgPeer.h"

#include <cstdint>
#include <optional>

namespace qx {

struct Attempt {
    std::optional<WgPeer> peer;                  // the registration reply of this attempt; a retry reuses it
    std::optional<std::int64_t> deadline;        // wall-clock ms after which a failure no longer retries
    bool retryPending = false;                   // a retry (or a switch's start) is scheduled
    bool tunnelStarted = false;                  // the tunnel was called in this try
    bool watchdogFired = false;                  // the watchdog brought this try's silent tunnel down
    std::optional<std::int64_t> tunnelCallAt;    // when the tunnel was called
    std::optional<std::int64_t> tunnelReturnedAt;  // when that call returned

    // The next try of the same attempt: same peer, same deadline, the rest afresh.
    static Attempt retryOf(const Attempt& a) {
        Attempt next;
        next.peer = a.peer;
        next.deadline = a.deadline;
        return next;
    }
};

}  // namespace qx
