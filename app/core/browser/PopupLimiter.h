#pragma once
// Popups a page may open: only with a user gesture, never past the tab limit,
// and at most three within any 4 s.
#include <cstdint>
#include <deque>

namespace qx::browser {

class PopupLimiter {
public:
    static constexpr std::int64_t kWindowMs = 4'000;
    static constexpr std::size_t kMaxInWindow = 3;

    // Drops the times older than 4 s before nowMs; then allows (and records nowMs)
    // unless the tabs are full or three popups are still in the window.
    bool allow(std::int64_t nowMs, int tabCount, int maxTabs);
    std::size_t recorded() const { return times_.size(); }

private:
    std::deque<std::int64_t> times_;
};

}  // namespace qx::browser
