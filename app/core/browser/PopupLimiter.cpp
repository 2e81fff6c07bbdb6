#include "app/core/browser/PopupLimiter.h"

namespace qx::browser {

bool PopupLimiter::allow(std::int64_t nowMs, int tabCount, int maxTabs) {
    while (!times_.empty() && times_.front() < nowMs - kWindowMs) times_.pop_front();
    if (tabCount >= maxTabs) return false;
    if (times_.size() >= kMaxInWindow) return false;
    times_.push_back(nowMs);
    return true;
}

}  // namespace qx::browser
