#include "app/core/startup/BootTrace.h"

namespace qx {

BootTrace::BootTrace(Clock& clock) : clock_(clock), startMs_(clock.monotonicMs()) {}

void BootTrace::mark(const std::string& step) {
    if (at(step)) return;
    marks_.emplace_back(step, clock_.monotonicMs() - startMs_);
    if (listener_) listener_(step, marks_.back().second);
}

std::optional<std::int64_t> BootTrace::at(const std::string& step) const {
    for (const auto& [name, ms] : marks_)
        if (name == step) return ms;
    return std::nullopt;
}

BootTrace& gBoot() {
    static BootTrace trace(Clock::instance());
    return trace;
}

}  // namespace qx
