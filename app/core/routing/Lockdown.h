#pragma once
// The operating system's always-on VPN ("lockdown") query. Windows has no such
// answer: the query always gives none.
#include "base/async/Task.h"

#include <functional>
#include <optional>

namespace qx {

// The system's always-on VPN answer; this platform never makes one.
struct LockdownState {
    bool active = false;  // the always-on mode is on
};

using LockdownQuery = std::function<Task<std::optional<LockdownState>>()>;
using LockdownProtocolQuery = std::function<Task<bool>()>;

// Replaceable hooks: docLockdown is docLockdownThat; lockdownDangQgx answers false.
extern LockdownQuery docLockdown;
extern LockdownProtocolQuery lockdownDangQgx;

Task<std::optional<LockdownState>> docLockdownThat();

}  // namespace qx
