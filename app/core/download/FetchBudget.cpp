#include "app/core/download/FetchBudget.h"

#include <algorithm>

namespace qx {

bool FetchBudget::take(std::int64_t nowMs) {
    if (spent(nowMs)) return false;
    ++requests_;
    return true;
}

std::int64_t FetchBudget::timeFor(std::int64_t capMs, std::int64_t nowMs) const {
    return std::max<std::int64_t>(0, std::min(capMs, deadlineMs() - nowMs));
}

std::int64_t FetchBudget::bytesFor(std::int64_t cap) const {
    return std::max<std::int64_t>(0, std::min(cap, limits_.bytes - bytes_));
}

std::int64_t FetchBudget::share(std::int64_t cap, int n) const {
    const std::int64_t free = std::max<std::int64_t>(0, limits_.bytes - bytes_ - reserved_);
    return std::max<std::int64_t>(0, std::min(cap, free / std::max(1, n)));
}

std::int64_t FetchBudget::reserve(std::int64_t want) {
    const std::int64_t amount = std::max<std::int64_t>(0, std::min(want, limits_.bytes - bytes_ - reserved_));
    reserved_ += amount;
    return amount;
}

void FetchBudget::settle(std::int64_t reserved, std::int64_t used) {
    reserved_ = std::max<std::int64_t>(0, reserved_ - std::max<std::int64_t>(0, reserved));
    spend(used);
}

std::string FetchBudget::why(std::int64_t nowMs) const {
    if (requests_ >= limits_.requests) return "requests";
    if (bytes_ >= limits_.bytes) return "bytes";
    if (nowMs >= deadlineMs()) return "time";
    return "";
}

bool FetchBudget::firstReport(std::int64_t nowMs) {
    if (reported_ || !spent(nowMs)) return false;
    reported_ = true;
    return true;
}

}  // namespace qx
