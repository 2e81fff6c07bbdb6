#pragma once
// How long ago this process started, from the system's own record of its
// creation (start-up marks count from there: loading the libraries and the
// runner come before the application's first line).
#include <cstdint>

namespace qx::win {

// Milliseconds since the process was created; -1 when it cannot be told.
std::int64_t processAgeMs();

}  // namespace qx::win
