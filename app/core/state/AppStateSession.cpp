// Sign-in, sign-out and session expiry as the whole application sees them: the
// session's own steps (Session) with what they start or clear in the other parts.
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppState.h"

namespace qx {

void AppState::_newAccount() {
    ++accountEpoch_;
    catalogue_.forgetLoad();
}

Task<void> AppState::_afterLogin() {
    co_await session_.confirmSignIn();
    notify();
    startProfileWatch();
    _startAfterSignIn();
}

// A sign-in the backend refuses at the profile check leaves no token behind:
// the earlier one (if any) is put back and the refusal is raised.
Task<void> AppState::_afterLoginOrDrop(std::optional<std::string> previous) {
    std::exception_ptr refused;
    try {
        co_await _afterLogin();
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        co_await session_.dropRefusedToken(std::move(previous));
        std::rethrow_exception(refused);
    }
}

Task<void> AppState::loginAnonymous() {
    co_await api()->loginAnonymous();
    _newAccount();
    co_await session_.markAnonymous();
    notify();
    startProfileWatch();
    telemetry().logLogin("anon");
    _startAfterSignIn();
}

Task<void> AppState::sendOtp(std::string email) { co_await session_.sendOtp(std::move(email)); }

Task<void> AppState::verifyOtp(std::string code) {
    co_await session_.verifyOtpCode(std::move(code));
    _newAccount();
    session_.setAnonymous(false);
    co_await _afterLoginOrDrop(std::nullopt);
    telemetry().logLogin("otp");
}

Task<void> AppState::linkEmail(std::string code) {
    co_await session_.linkEmailCode(std::move(code));
    co_await refreshProfile();
    notify();
}

Task<void> AppState::loginGoogle() {
    co_await session_.googleSignIn();
    _newAccount();
    session_.setAnonymous(false);
    co_await _afterLoginOrDrop(std::nullopt);
    telemetry().logLogin("google");
}

Task<void> AppState::ensureAnonSession() { co_await session_.ensureAnonSession(); }

Task<void> AppState::loginWithToken(std::string token) {
    std::optional<std::string> previous = co_await session_.replaceToken(std::move(token));
    session_.setAnonymous(false);
    session_.resetUser();
    catalogue_.clearLists();
    _newAccount();
    // The phone's token is kept only once the backend accepted it.
    co_await _afterLoginOrDrop(previous);
    co_await session_.fetchMissingProfile();
    if (servers().empty()) co_await loadServers();
    telemetry().logLogin("qr");
}

Task<void> AppState::logout() {
    stopProfileWatch();
    machine_.signOut();
    co_await session_.signOut();
    co_await netMemory().xoaHet();
    session_.clear();
    catalogue_.clearLists();
    catalogue_.setServer(std::nullopt);
    machine_.clearConnectedAt();
    _newAccount();
    notify();
}

Task<void> AppState::handleSessionExpired() {
    session_.setLoggedIn(false);
    machine_.setError(std::string(qx::tr("err_session_expired")));
    _newAccount();
    co_await session_.markLoginManual();
    notify();
}

Task<void> AppState::refreshProfile() { co_await session_.refreshProfile(); }

void AppState::startProfileWatch() { session_.startProfileWatch(); }

void AppState::stopProfileWatch() { session_.stopProfileWatch(); }

Task<void> AppState::registerFcm() { co_await session_.registerFcm(); }

}  // namespace qx
