#include "app/core/config/DevelopmentSwitches.h"

#include "app/core/config/Deployment.h"
#include "platform/ports/Environment.h"

#include <charconv>
#include <string>

namespace qx {

namespace {
std::optional<int> wholeMs(const std::string& text) {
    int ms = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, ms);
    if (text.empty() || error != std::errc() || at != end || ms < 0) return std::nullopt;
    return ms;
}
}  // namespace

DevelopmentSwitches DevelopmentSwitches::fromEnvironment() {
    DevelopmentSwitches s;
    if (!Deployment::overridesAllowed()) return s;
    s.exitAfterMs = wholeMs(environmentValue("QX_EXIT_AFTER_MS"));
    const std::string trace = environmentValue("QX_BOOT_TRACE");
    s.bootTrace = !trace.empty() && trace != "0";
    return s;
}

}  // namespace qx
