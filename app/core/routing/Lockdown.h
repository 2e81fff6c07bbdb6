#pragma once
// The operating system's always-on VPN ("lockdown") query. Windows has no such
// answer: the query always gives none.
#include "app/core/async/Task.h"

#include <functional>
#include <optional>

namespace qx {

struct LockdownState {
    bool alwaysOn = false;
    bool lockdown = false;
};

using LockdownQuery = std::function<Task<std::optional<LockdownState>>()>;
using LockdownProtocolQuery = std::function<Task<bool>()>;

// Replaceable hooks: docLockdown is docLockdownThat; lockdownDangQgx answers false.
extern LockdownQuery docLockdown;
extern LockdownProtocolQuery lockdownDangQgx;

Task<std::optional<LockdownState>> docLockdownThat();

}  // namespace qx
