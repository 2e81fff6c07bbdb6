#include "tests/win/process/TestLoop.h"

namespace qx::wintest {

std::function<void(std::function<void()>)> TestLoop::poster() {
    return [this](std::function<void()> job) {
        {
            std::lock_guard g(m_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_all();
    };
}

bool TestLoop::pumpUntil(const std::function<bool()>& pred, int maxMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (!pred()) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_);
            if (!cv_.wait_until(lock, end, [this] { return !jobs_.empty(); })) return pred();
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    return true;
}

void TestLoop::pumpFor(int ms) { pumpUntil([] { return false; }, ms); }

}  // namespace qx::wintest
