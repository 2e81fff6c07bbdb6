#pragma once
// Start-up marks: milliseconds since the trace was made (or since the origin it
// was given: the program counts from the process's start), per step; the first
// time a step is marked wins. Kept in memory; a listener may hear each new mark
// (the program prints them when asked to, for start-up measurements).
#include "base/async/Clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

class BootTrace {
public:
    explicit BootTrace(Clock& clock);

    void mark(const std::string& step);
    // Marks count from this monotonic time of the clock; set before the first mark.
    void countFrom(std::int64_t monotonicMs) { startMs_ = monotonicMs; }
    std::optional<std::int64_t> at(const std::string& step) const;
    // Steps in the order they were first marked.
    const std::vector<std::pair<std::string, std::int64_t>>& marks() const { return marks_; }
    void setListener(std::function<void(const std::string& step, std::int64_t ms)> listener) {
        listener_ = std::move(listener);
    }

private:
    Clock& clock_;
    std::int64_t startMs_;
    std::vector<std::pair<std::string, std::int64_t>> marks_;
    std::function<void(const std::string&, std::int64_t)> listener_;
};

// The process-wide trace, made on first use (the entry's first mark).
BootTrace& gBoot();

}  // namespace qx
