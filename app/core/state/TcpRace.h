#pragma once
// The TCP connect race: every target probed at once, each bounded by the
// time-out; the answer waits for all of them.
#include "app/core/async/Task.h"
#include "app/core/state/AppPorts.h"
#include "app/core/state/AppTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct TcpTarget {
    std::string host;
    int port = 0;
};

// Times in the targets' order; a failure or no answer within timeoutMs gives kNoAnswerMs.
Task<std::vector<int>> raceTcp(TcpProber& prober, std::vector<TcpTarget> targets, std::int64_t timeoutMs);

// Indices of times in ascending order of (time, position).
std::vector<std::size_t> raceOrder(const std::vector<int>& times);

}  // namespace qx
