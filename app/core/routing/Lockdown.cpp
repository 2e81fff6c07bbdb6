#include "app/core/routing/Lockdown.h"

namespace qx {

namespace {
Task<bool> noLockdownProtocol() { co_return false; }
}  // namespace

LockdownQuery docLockdown = &docLockdownThat;
LockdownProtocolQuery lockdownDangQgx = &noLockdownProtocol;

Task<std::optional<LockdownState>> docLockdownThat() {
    try {
        if (lockdownDangQgx) co_await lockdownDangQgx();  // asked first; the answer is not used
    } catch (...) {
    }
    co_return std::nullopt;
}

}  // namespace qx
