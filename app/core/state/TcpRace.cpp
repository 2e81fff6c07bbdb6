#include "app/core/state/TcpRace.h"

#include "app/core/async/Combinators.h"
#include "app/core/state/AppTypes.h"

#include <algorithm>
#include <numeric>

namespace qx {

namespace {
Task<int> probeOne(TcpProber* prober, TcpTarget target, std::int64_t timeoutMs) {
    try {
        int ms = co_await prober->connectMs(target.host, target.port, timeoutMs);
        co_return (ms < 0 || ms >= kNoAnswerMs) ? kNoAnswerMs : ms;
    } catch (...) {
        co_return kNoAnswerMs;
    }
}
}  // namespace

Task<std::vector<int>> raceTcp(TcpProber& prober, std::vector<TcpTarget> targets, std::int64_t timeoutMs) {
    std::vector<Task<int>> probes;
    probes.reserve(targets.size());
    for (auto& t : targets) probes.push_back(probeOne(&prober, t, timeoutMs));
    std::vector<int> times = co_await whenAll(std::move(probes));
    co_return times;
}

std::vector<std::size_t> raceOrder(const std::vector<int>& times) {
    std::vector<std::size_t> idx(times.size());
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    return idx;
}

}  // namespace qx
