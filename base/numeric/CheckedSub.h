#pragma once
// Subtraction of 64-bit integers that tells when the true difference does not
// fit, in standard C++: times from outside (a server's dates) may lie anywhere
// in the range, and an overflow is undefined behaviour.
#include <cstdint>
#include <limits>
#include <optional>

namespace qx {

// a - b; nullopt when the difference lies outside int64.
constexpr std::optional<std::int64_t> checkedSub(std::int64_t a, std::int64_t b) {
    using Limits = std::numeric_limits<std::int64_t>;
    if (b < 0 ? a > Limits::max() + b : a < Limits::min() + b) return std::nullopt;
    return a - b;
}

// a - b, held at the nearer int64 limit when it does not fit.
constexpr std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    using Limits = std::numeric_limits<std::int64_t>;
    return checkedSub(a, b).value_or(a < b ? Limits::min() : Limits::max());
}

}  // namespace qx
