// Sign-in, sign-out, session expiry, the profile watch and the push token.
#include "app/core/api/ApiException.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppState.h"
#include "app/core/state/AppStateText.h"

namespace qx {

using namespace state_text;

namespace {

// A sign-in whose token the backend refused right away: forget that token
// (or put the one from before back).
Task<void> dropRefusedToken(SecureTokenStore::Ptr store, std::optional<std::string> previous) {
    try {
        if (previous && !previous->empty())
            co_await store->setToken(*previous);
        else
            co_await store->clear();
    } catch (...) {
    }
}

// The one-time-code calls show the mapped text in place of the backend's message.
ApiException otpError(const ApiException& e) { return ApiException(AppState::_otpErr(e.message())); }

}  // namespace

std::string AppState::_otpErr(const std::string& message) {
    const std::string m = lower(message);
    auto has = [&m](const char* s) { return m.find(s) != std::string::npos; };
    if (has("expired")) return std::string(qx::tr("otp_expired"));
    if (has("has used") || has("used")) return std::string(qx::tr("otp_used"));
    if (has("invalid otp") || has("not found")) return std::string(qx::tr("otp_invalid"));
    if (has("wait") || has("minute")) return std::string(qx::tr("otp_wait"));
    return message;
}

void AppState::_newAccount() {
    ++accountEpoch_;
    loadingServers = false;
    serversReloadPending = false;
    serversLoad_ = {};
}

Task<void> AppState::_afterLogin() {
    co_await store->saveAnon(false);
    std::exception_ptr refused;
    try {
        UserModel profile = co_await api->getProfile();
        user = profile;
    } catch (const ApiException& e) {
        // The backend refusing the new session fails the sign-in; other errors keep the user as it was.
        if (isAuthRejection(e)) refused = std::current_exception();
    } catch (...) {
    }
    if (refused) std::rethrow_exception(refused);
    loggedIn = true;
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
        co_await dropRefusedToken(store, std::move(previous));
        std::rethrow_exception(refused);
    }
}

Task<void> AppState::loginAnonymous() {
    co_await api->loginAnonymous();
    _newAccount();
    anonymous = true;
    co_await store->saveAnon(true);
    loggedIn = true;
    notify();
    startProfileWatch();
    telemetry().logLogin("anon");
    _startAfterSignIn();
}

Task<void> AppState::sendOtp(std::string email) {
    std::optional<ApiException> mapped;
    try {
        std::string id = co_await api->sendOtp(std::move(email));
        otpId = id;
    } catch (const ApiException& e) {
        mapped = otpError(e);
    }
    if (mapped) throw *mapped;
}

Task<void> AppState::verifyOtp(std::string code) {
    std::optional<ApiException> mapped;
    try {
        co_await api->verifyOtp(std::move(code), otpId.value_or(""));
    } catch (const ApiException& e) {
        mapped = otpError(e);
    }
    if (mapped) throw *mapped;
    _newAccount();
    anonymous = false;
    co_await _afterLoginOrDrop(std::nullopt);
    telemetry().logLogin("otp");
}

Task<void> AppState::linkEmail(std::string code) {
    std::optional<ApiException> mapped;
    try {
        co_await api->linkEmail(std::move(code), otpId.value_or(""));
    } catch (const ApiException& e) {
        mapped = otpError(e);
    }
    if (mapped) throw *mapped;
    anonymous = false;
    co_await store->saveAnon(false);
    co_await refreshProfile();
    notify();
}

Task<void> AppState::loginGoogle() {
    if (!deps_.google) throw std::runtime_error("Google Sign-In is not available");
    GoogleSignInPort& g = *deps_.google;
    g.configure(GoogleSignInConfig{{"email", "profile"}, deps_.googleServerClientId, false});
    try {
        co_await g.signOut();
    } catch (...) {
    }
    std::optional<std::string> account = co_await g.signIn();
    if (!account) throw ApiException("Đã huỷ đăng nhập Google");
    GoogleTokens tokens = co_await g.authentication(*account);
    std::string token;
    std::string type;
    if (tokens.accessToken && !tokens.accessToken->empty()) {
        token = *tokens.accessToken;
        type = "google";
    } else {
        token = tokens.idToken.value_or("");
        type = "web";
    }
    if (token.empty()) throw ApiException("Không lấy được token Google");
    co_await api->loginSocial(token, type);
    _newAccount();
    anonymous = false;
    co_await _afterLoginOrDrop(std::nullopt);
    telemetry().logLogin("google");
}

Task<void> AppState::ensureAnonSession() {
    std::optional<std::string> token = co_await store->_read("qx_token");
    if (!token || token->empty()) co_await api->loginAnonymous();
}

Task<void> AppState::loginWithToken(std::string token) {
    std::optional<std::string> previous = co_await store->_read("qx_token");
    co_await store->setToken(token);
    anonymous = false;
    user.reset();
    servers.clear();
    favorites.clear();
    _newAccount();
    // The phone's token is kept only once the backend accepted it.
    co_await _afterLoginOrDrop(previous);
    if (!user) {
        try {
            UserModel profile = co_await api->getProfile();
            user = profile;
            notify();
        } catch (...) {
        }
    }
    if (servers.empty()) co_await loadServers();
    telemetry().logLogin("qr");
}

Task<void> AppState::logout() {
    stopProfileWatch();
    _endHealthRecovery();
    co_await api->logout();
    co_await store->saveAnon(false);
    try {
        co_await store->saveLoginManual();
    } catch (...) {
    }
    co_await netMemory().xoaHet();
    loggedIn = false;
    anonymous = false;
    user.reset();
    servers.clear();
    favorites.clear();
    server.reset();
    connectedAt.reset();
    _newAccount();
    notify();
}

Task<void> AppState::handleSessionExpired() {
    loggedIn = false;
    error = std::string(qx::tr("err_session_expired"));
    _newAccount();
    try {
        co_await store->saveLoginManual();
    } catch (...) {
    }
    notify();
}

Task<void> AppState::refreshProfile() {
    if (!loggedIn) co_return;
    try {
        std::optional<UserModel> profile = co_await withTimeout(*clock_, api->getProfile(), kProfileMs);
        if (!profile) co_return;
        const bool changedEmail = !user || user->email != profile->email;
        user = *profile;
        if (changedEmail) notify();
    } catch (...) {
    }
}

void AppState::startProfileWatch() {
    if (!loggedIn) {
        stopProfileWatch();
        return;
    }
    _quiet(refreshProfile());
    stopProfileWatch();
    profileTimer = clock_->periodic(kProfileWatchMs, [this] { _quiet(refreshProfile()); });
}

void AppState::stopProfileWatch() {
    if (profileTimer) clock_->cancel(profileTimer);
    profileTimer = 0;
}

Task<void> AppState::registerFcm() {
    try {
        if (!deps_.push) co_return;
        co_await deps_.push->requestPermission();
        std::string token = co_await deps_.push->getToken();
        if (!token.empty()) co_await api->registerFcmToken(token);
        deps_.push->onTokenRefresh([this](std::string fresh) {
            if (!fresh.empty()) _quiet(api->registerFcmToken(std::move(fresh)));
        });
    } catch (...) {
    }
}

}  // namespace qx
