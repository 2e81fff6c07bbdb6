#include "app/core/routing/PrefetchQgx.h"

#include "base/log/DebugLog.h"

namespace qx {

PrefetchQgx::PrefetchQgx(AttemptSource attemptSource, Logger logger)
    : attemptSource_(std::move(attemptSource)), logger_(std::move(logger)) {
    if (!logger_) logger_ = [](const std::string& text) { debugLine("QXNOI prefetch " + text); };
}

void PrefetchQgx::batDauPhien() {
    ++session_;
    state_ = St::none;
    attempt_ = -1;
    handed_.reset();
    serverId_.clear();
    key_.clear();
    commitPending_ = false;
    pre_ = 0;
    esc_ = 0;
}

std::optional<PendingRegistration> PrefetchQgx::nhan(const std::string& serverId) {
    commitPending_ = false;
    if (state_ != St::trao) return std::nullopt;
    if (serverId == serverId_) {
        state_ = St::cho;
        return handed_;
    }
    state_ = St::bo;
    log("drop why=sv ep=" + std::to_string(attempt_));
    return std::nullopt;
}

bool PrefetchQgx::boVi(const std::string& reason) {
    if (state_ != St::bay && state_ != St::trao && state_ != St::cho) return false;
    state_ = St::bo;
    log("drop why=" + reason + " ep=" + std::to_string(attempt_));
    return true;
}

void PrefetchQgx::daDung(std::int64_t nowMs) {
    state_ = St::dung;
    pre_ = 1;
    commitPending_ = true;
    const std::int64_t ms = fetchedAtMs_ ? nowMs - *fetchedAtMs_ : -1;
    log("used ep=" + std::to_string(attempt_) + " ms=" + std::to_string(ms));
}

std::optional<std::pair<std::string, std::string>> PrefetchQgx::layCommit(const std::string& serverId) {
    if (!commitPending_ || serverId != serverId_) return std::nullopt;
    commitPending_ = false;
    return std::make_pair(key_, serverId_);
}

}  // namespace qx
