#include "base/log/DebugLog.h"

#include "base/log/LogText.h"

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

void debugLine(std::string_view raw) {
    // Backend and tool texts travel in these lines: one call stays one line.
    const std::string line = escapeControls(raw);
    std::lock_guard<std::mutex> hold(lineLock());
    if (auto& s = sink()) {
        s(line);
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
