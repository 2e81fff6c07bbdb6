#pragma once
// Console debug lines ("QXAPI ...", "QXNOI ..."). Tests replace the sink to read them.
#include <functional>
#include <string>
#include <string_view>

namespace qx {

using DebugSink = std::function<void(const std::string& line)>;

void debugLine(std::string_view line);
void setDebugSink(DebugSink sink);  // empty restores the console

}  // namespace qx
