#include "base/async/Clock.h"
#include "app/core/startup/DiagLog.h"

namespace qx {

void _bdiag(const std::string& step) {
    static DiagLog log(DiagLog::defaultMarkerPath(), DiagLog::defaultLogPath(),
                       [] { return Clock::instance().nowMs(); });
    log.line(step);
}

}  // namespace qx
