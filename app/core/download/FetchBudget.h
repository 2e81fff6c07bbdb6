#pragma once
// What one video task may spend, all its steps together: requests (its own
// fetches and the page's), bytes fetched, and time (tool runs included). The
// per-request rules (time-outs, tries, retry passes) stay as they are inside it.
#include <cstdint>
#include <string>

namespace qx {

struct FetchLimits {
    int requests = 60'000;
    std::int64_t bytes = 16LL << 30;
    std::int64_t timeMs = 3LL * 60 * 60 * 1000;
};

class FetchBudget {
public:
    FetchBudget(FetchLimits limits, std::int64_t startMs) : limits_(limits), startMs_(startMs) {}

    // Counts one more request at nowMs; false (nothing counted) once spent.
    bool take(std::int64_t nowMs);
    void spend(std::int64_t bytes) { bytes_ += bytes > 0 ? bytes : 0; }
    // What one request may still use: its own cap, or less.
    std::int64_t timeFor(std::int64_t capMs, std::int64_t nowMs) const;
    std::int64_t bytesFor(std::int64_t cap) const;
    // What each of n requests started together may fetch: its own cap, or its
    // part of what is neither spent nor set aside (reckoned before any starts).
    std::int64_t share(std::int64_t cap, int n) const;
    // Sets aside up to want bytes for one request before it starts, so requests
    // in flight together never each count on the whole remainder; 0: the request
    // is not to be made.
    std::int64_t reserve(std::int64_t want);
    // The request ended: what it set aside goes back, what it fetched is spent.
    void settle(std::int64_t reserved, std::int64_t used);
    bool spent(std::int64_t nowMs) const { return !why(nowMs).empty(); }
    // The limit that was reached ("requests", "bytes", "time"), or empty.
    std::string why(std::int64_t nowMs) const;
    // True the first time it is asked after the budget was spent (one line in the log).
    bool firstReport(std::int64_t nowMs);
    std::int64_t deadlineMs() const { return startMs_ + limits_.timeMs; }
    std::int64_t byteLimit() const { return limits_.bytes; }
    int requests() const { return requests_; }
    std::int64_t bytes() const { return bytes_; }  // fetched so far

private:
    FetchLimits limits_;
    std::int64_t startMs_;
    int requests_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t reserved_ = 0;
    bool reported_ = false;
};

}  // namespace qx
