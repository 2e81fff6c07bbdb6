#include "app/design/HeldTimer.h"

#include <algorithm>

namespace qx {

void HeldTimer::start(std::int64_t ms, std::function<void()> done) {
    timer_.stop();
    done_ = std::move(done);
    left_ = std::max<std::int64_t>(0, ms);
    run();
}

void HeldTimer::stop() {
    timer_.stop();
    done_ = nullptr;
}

void HeldTimer::hold(bool held) {
    if (held == held_) return;
    held_ = held;
    if (held) {
        if (timer_.isActive()) left_ = std::max<std::int64_t>(0, deadline_ - clock_.monotonicMs());
        timer_.stop();
    } else {
        run();
    }
}

std::int64_t HeldTimer::leftMs() const {
    if (!done_) return 0;
    if (held_ || !timer_.isActive()) return left_;
    return std::max<std::int64_t>(0, deadline_ - clock_.monotonicMs());
}

void HeldTimer::run() {
    if (held_ || !done_) return;
    deadline_ = clock_.monotonicMs() + left_;
    timer_.start(left_, [this] {
        auto done = std::move(done_);
        done_ = nullptr;
        if (done) done();
    });
}

}  // namespace qx
