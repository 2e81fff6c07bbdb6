#pragma once
// The TCP connect race: every target probed at once, each bounded by the
// time-out. The winner is known as soon as no probe still running can beat or
// tie it, so a silent target costs the choice nothing; the full list of times
// comes when the last probe has ended.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/state/AppPorts.h"
#include "app/core/state/AppTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct TcpTarget {
    std::string host;
    int port = 0;
};

class TcpRace {
public:
    // Starts every probe now.
    TcpRace(Clock& clock, TcpProber& prober, std::vector<TcpTarget> targets, std::int64_t timeoutMs);

    // The index of the first target with the smallest time below kNoAnswerMs
    // (ties go to the earlier target); none when no target answered.
    Task<std::optional<std::size_t>> winner() const;
    // Times in the targets' order, once every probe has ended; a failure or no
    // answer within the time-out gives kNoAnswerMs.
    Task<std::vector<int>> times() const;
    // The times known so far (none: still running), in the targets' order.
    std::vector<std::optional<int>> known() const;

private:
    struct State;
    static Task<void> probe(std::shared_ptr<State> s, TcpProber* prober, TcpTarget target, std::int64_t timeoutMs,
                            std::size_t index);
    std::shared_ptr<State> s_;
};

// Every time of a race, in the targets' order.
Task<std::vector<int>> raceTcp(Clock& clock, TcpProber& prober, std::vector<TcpTarget> targets,
                               std::int64_t timeoutMs);

// Indices of times in ascending order of (time, position).
std::vector<std::size_t> raceOrder(const std::vector<int>& times);

}  // namespace qx
