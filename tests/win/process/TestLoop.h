#pragma once
// A minimal event loop for the Windows tests: jobs posted from any thread run
// on the thread that pumps, which is how the application's loop receives them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace qx::wintest {

class TestLoop {
public:
    // The poster handed to code under test.
    std::function<void(std::function<void()>)> poster();
    // Runs posted jobs until pred() holds or maxMs of real time have passed.
    bool pumpUntil(const std::function<bool()>& pred, int maxMs = 15000);
    // Runs what is posted within ms of real time.
    void pumpFor(int ms);

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace qx::wintest
