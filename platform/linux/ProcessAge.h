#pragma once
// How long ago this process started, from the kernel's own record of its start
// (start-up marks and measurements count from there, not from the first line of
// our code: loading the libraries and the runner come before it).
#include <cstdint>

namespace qx {

// Milliseconds since the process started, at the kernel's tick resolution
// (10 ms on common systems); -1 when it cannot be told.
std::int64_t processAgeMs();

}  // namespace qx
