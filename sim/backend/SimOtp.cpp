/*
 * Two maps carry the state: requests by id, and the newest id for each address. send uses the
 * address to decide on the wait and to retire the older request, verify judges a request by its
 * id, and markUsed closes it once the caller's own checks have passed. Time comes in as a
 * parameter, so the code reads no clock.
 */
#include "sim/backend/SimOtp.h"

#include <sodium.h>

namespace qx::sim {

const OtpRequest* SimOtp::send(const std::string& email, const std::string& lang, const std::string& code,
                               const std::string& id, std::int64_t nowMs, std::int64_t* waitMs) {
    if (auto last = lastIdByEmail_.find(email); last != lastIdByEmail_.end()) {
        OtpRequest& prev = byId_[last->second];
        // A used code lifts the wait. Otherwise, with a resend gap of 60000 ms and 15000 ms
        // passed, *waitMs becomes 45000.
        if (!prev.used && nowMs - prev.sentMs < resendMs_) {
            if (waitMs) *waitMs = resendMs_ - (nowMs - prev.sentMs);
            return nullptr;
        }
        prev.replaced = true;
    }
    OtpRequest r{id, email, code, lang, nowMs, nowMs + ttlMs_};
    lastIdByEmail_[email] = id;
    return &(byId_[id] = r);
}

SimOtp::Check SimOtp::verify(const std::string& id, const std::string& code, std::int64_t nowMs, std::string* email) {
    auto it = byId_.find(id);
    if (it == byId_.end()) return Check::NotFound;
    OtpRequest& r = it->second;
    if (email) *email = r.email;
    if (r.used) return Check::Used;
    // Tested before the comparison, so after five misses even the right code gets Expired; the
    // fifth miss itself still answers Wrong.
    if (r.replaced || nowMs >= r.expiresMs || r.wrongTries >= kMaxWrongTries) return Check::Expired;
    // sodium_memcmp needs equal lengths, so the sizes are compared first.
    const bool same = code.size() == r.code.size() && sodium_memcmp(code.data(), r.code.data(), code.size()) == 0;
    if (!same) {
        ++r.wrongTries;
        return Check::Wrong;
    }
    return Check::Ok;
}

void SimOtp::markUsed(const std::string& id) {
    if (auto it = byId_.find(id); it != byId_.end()) it->second.used = true;
}

const OtpRequest* SimOtp::latestFor(const std::string& email) const {
    auto last = lastIdByEmail_.find(email);
    if (last == lastIdByEmail_.end()) return nullptr;
    auto it = byId_.find(last->second);
    return it == byId_.end() ? nullptr : &it->second;
}

}  // namespace qx::sim
