#include "app/core/log/DebugLog.h"

#include <cstdio>
#include <mutex>

namespace qx {

namespace {
DebugSink& sink() {
    static DebugSink s;
    return s;
}
// Worker threads write lines too (the ICMP echo): one line at a time.
std::mutex& lineLock() {
    static std::mutex m;
    return m;
}
}  // namespace

void debugLine(std::string_view line) {
    std::lock_guard<std::mutex> hold(lineLock());
    if (auto& s = sink()) {
        s(std::string(line));
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

void setDebugSink(DebugSink s) {
    std::lock_guard<std::mutex> hold(lineLock());
    sink() = std::move(s);
}

}  // namespace qx
