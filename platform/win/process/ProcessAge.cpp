#include "platform/win/process/ProcessAge.h"

#include <windows.h>

namespace qx::win {

namespace {
std::int64_t ticks(const FILETIME& t) {  // 100 ns units
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}
}  // namespace

std::int64_t processAgeMs() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t age = ticks(now) - ticks(created);
    return age > 0 ? age / 10'000 : 0;
}

}  // namespace qx::win
