#pragma once
// Switches of the environment that only a development build (QX_DEVELOPMENT)
// honours, like the deployment overrides: tests and measurements use them, a
// shipped program never ends itself or prints its start-up on a variable.
#include <optional>

namespace qx {

struct DevelopmentSwitches {
    // QX_EXIT_AFTER_MS: the run ends by itself after so many ms (a whole number, 0 or more).
    std::optional<int> exitAfterMs;
    // QX_BOOT_TRACE: set, not empty and not "0": every start-up mark is printed.
    bool bootTrace = false;

    // What the environment asks, in a development build; nothing in any other.
    static DevelopmentSwitches fromEnvironment();
};

}  // namespace qx
