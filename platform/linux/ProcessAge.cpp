#include "platform/linux/ProcessAge.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace qx {

std::int64_t processAgeMs() {
    // Field 22 of /proc/self/stat: the start in clock ticks since boot. The
    // command name (field 2) may hold spaces and parentheses: skip past its last ')'.
    std::FILE* f = std::fopen("/proc/self/stat", "re");
    if (!f) return -1;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    if (!p) return -1;
    unsigned long long startTicks = 0;
    // After ')': state (3), then fields 4..21, then starttime (22).
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &startTicks) != 1)
        return -1;
    const long hz = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
    const std::int64_t nowMs = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    const std::int64_t startMs = static_cast<std::int64_t>(startTicks) * 1000 / hz;
    return nowMs >= startMs ? nowMs - startMs : 0;
}

}  // namespace qx
