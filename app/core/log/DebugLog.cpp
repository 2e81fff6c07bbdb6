#include "app/core/log/DebugLog.h"

#include <cstdio>

namespace qx {

namespace {
DebugSink& sink() {
    static DebugSink s;
    return s;
}
}  // namespace

void debugLine(std::string_view line) {
    if (auto& s = sink()) {
        s(std::string(line));
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

void setDebugSink(DebugSink s) { sink() = std::move(s); }

}  // namespace qx
