/*
 * Hands out the process-wide clock: the override while one is set, otherwise a QtClock built at
 * first use.
 */
#include "base/async/Clock.h"

#include "base/async/QtClock.h"

namespace qx {

namespace {
Clock* gOverride = nullptr;
}

Clock& Clock::instance() {
    if (gOverride) return *gOverride;
    static QtClock real;
    return real;
}

void Clock::setInstance(Clock* clock) { gOverride = clock; }

}  // namespace qx
