// The session's own steps: the backend's sign-in calls, the one-time code, the
// stored flags and token, the profile watch and the push token.
#include "app/core/state/Session.h"

#include "app/core/api/ApiException.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppStateText.h"
#include "app/core/state/Quietly.h"

#include <exception>
#include <stdexcept>

namespace qx {

using namespace state_text;

namespace {

// The one-time-code calls show the mapped text in place of the backend's message.
ApiException otpError(const ApiException& e) { return ApiException(Session::otpErr(e.message())); }

}  // namespace

Session::Session(std::unique_ptr<AppBackend> api, SecureTokenStore::Ptr store, Ports ports,
                 std::function<void()> changed)
    : api_(std::move(api)), store_(std::move(store)), ports_(std::move(ports)), changed_(std::move(changed)) {}

// The periodic callback captures this, so the timer must not outlive the session.
Session::~Session() {
    if (profileTimer_) ports_.clock->cancel(profileTimer_);
}

void Session::clear() {
    loggedIn_ = false;
    anonymous_ = false;
    user_.reset();
}

// Matching ignores case and the first hit wins, so the order of the tests matters: "Code expired,
// wait a minute" gives the expired text, not the waiting one. A message that matches nothing is
// returned unchanged.
std::string Session::otpErr(const std::string& message) {
    const std::string m = lower(message);
    auto has = [&m](const char* s) { return m.find(s) != std::string::npos; };
    if (has("expired")) return std::string(qx::tr("otp_expired"));
    if (has("has used") || has("used")) return std::string(qx::tr("otp_used"));
    if (has("invalid otp") || has("not found")) return std::string(qx::tr("otp_invalid"));
    if (has("wait") || has("minute")) return std::string(qx::tr("otp_wait"));
    return message;
}

// Only an ApiException gets the mapped text; other errors pass through as they are. otpId_ changes
// only on success, so a failed resend keeps the id of the earlier code.
Task<void> Session::sendOtp(std::string email) {
    std::optional<ApiException> mapped;
    try {
        std::string id = co_await api_->sendOtp(std::move(email));
        otpId_ = id;
    } catch (const ApiException& e) {
        mapped = otpError(e);
    }
    if (mapped) throw *mapped;
}

// Checks the code against the id kept by sendOtp. The id is not used up here, so another code can
// be tried against it after an error.
Task<void> Session::verifyOtpCode(std::string code) {
    std::optional<ApiException> mapped;
    try {
        co_await api_->verifyOtp(std::move(code), otpId_.value_or(""));
    } catch (const ApiException& e) {
        mapped = otpError(e);
    }
    if (mapped) throw *mapped;
}

Task<void> Session::linkEmailCode(std::string code) {
    std::optional<ApiException> mapped;
    try {
        co_await api_->linkEmail(std::move(code), otpId_.value_or(""));
    } catch (const ApiException& e) {
        mapped = otpError(e);
    }
    // Thrown before the flags change, so a failed link leaves the account anonymous both in memory
    // and in the store.
    if (mapped) throw *mapped;
    anonymous_ = false;
    co_await store_->saveAnon(false);
}

Task<void> Session::googleSignIn() {
    if (!ports_.google) throw std::runtime_error("Google Sign-In is not available");
    GoogleSignInPort& g = *ports_.google;
    g.configure(GoogleSignInConfig{{"email", "profile"}, ports_.googleServerClientId, false});
    // Drops the account Google Sign-In remembers, so that signIn can offer the choice again. A
    // failure here does not stop the sign-in.
    try {
        co_await g.signOut();
    } catch (...) {
    }
    std::optional<std::string> account = co_await g.signIn();
    if (!account) throw ApiException("Đã huỷ đăng nhập Google");
    GoogleTokens tokens = co_await g.authentication(*account);
    std::string token;
    std::string type;
    // The access token is preferred and the ID token is the fallback. type must match the token
    // chosen, since it is all that tells the backend which kind it receives.
    if (tokens.accessToken && !tokens.accessToken->empty()) {
        token = *tokens.accessToken;
        type = "google";
    } else {
        token = tokens.idToken.value_or("");
        type = "web";
    }
    if (token.empty()) throw ApiException("Không lấy được token Google");
    co_await api_->loginSocial(token, type);
}

Task<void> Session::markAnonymous() {
    anonymous_ = true;
    co_await store_->saveAnon(true);
    // Set last: if storing the flag throws, the session does not count as signed in.
    loggedIn_ = true;
}

Task<void> Session::confirmSignIn() {
    co_await store_->saveAnon(false);
    std::exception_ptr refused;
    try {
        UserModel profile = co_await api_->getProfile();
        user_ = profile;
    } catch (const ApiException& e) {
        // The backend refusing the new session fails the sign-in; other errors keep the user as it was.
        if (isAuthRejection(e)) refused = std::current_exception();
    } catch (...) {
    }
    // Leaves before loggedIn_ is set. A network error does not come this way: the sign-in then
    // succeeds and user_ may still be empty, which fetchMissingProfile can fill later.
    if (refused) std::rethrow_exception(refused);
    loggedIn_ = true;
}

// previous is the value replaceToken returned. Store errors are swallowed, so they cannot hide the
// refusal that led here.
Task<void> Session::dropRefusedToken(std::optional<std::string> previous) {
    try {
        if (previous && !previous->empty())
            co_await store_->setToken(*previous);
        else
            co_await store_->clear();
    } catch (...) {
    }
}

Task<std::optional<std::string>> Session::replaceToken(std::string token) {
    // Must be read before setToken overwrites the same entry, or there would be nothing to put
    // back after a refusal.
    std::optional<std::string> previous = co_await store_->_read("qx_token");
    co_await store_->setToken(token);
    co_return previous;
}

Task<void> Session::fetchMissingProfile() {
    if (user_) co_return;
    try {
        UserModel profile = co_await api_->getProfile();
        user_ = profile;
        changed_();
    } catch (...) {
    }
}

Task<void> Session::ensureAnonSession() {
    std::optional<std::string> token = co_await store_->_read("qx_token");
    if (!token || token->empty()) co_await api_->loginAnonymous();
}

// The backend goes first: if logout throws, the stored flags stay as they were. The fields in
// memory are not touched here; clear() resets those.
Task<void> Session::signOut() {
    co_await api_->logout();
    co_await store_->saveAnon(false);
    co_await markLoginManual();
}

Task<void> Session::markLoginManual() {
    try {
        co_await store_->saveLoginManual();
    } catch (...) {
    }
}

// Only a rejection by the backend undoes the stored session. A time-out (no profile within 6000
// ms) or another error still signs in, with user_ left as it was, so a start without network
// works. An anonymous session skips the profile check.
Task<bool> Session::restore() {
    std::optional<std::string> token = co_await store_->_read("qx_token");
    if (!token || token->empty()) co_return false;
    anonymous_ = co_await store_->getAnon();
    if (!anonymous_) {
        bool rejected = false;
        try {
            std::optional<UserModel> profile = co_await withTimeout(*ports_.clock, api_->getProfile(), kBootProfileMs);
            if (profile) user_ = *profile;
        } catch (const ApiException& e) {
            rejected = isAuthRejection(e);
        } catch (...) {
        }
        // Handled out here because co_await is not allowed inside a catch handler; the flag
        // carries the result out.
        if (rejected) {
            try {
                co_await store_->clear();
            } catch (...) {
            }
            co_await markLoginManual();
            loggedIn_ = false;
            co_return false;
        }
    }
    loggedIn_ = true;
    co_return true;
}

// A time-out or an error, even a rejection, keeps the current profile and the signed-in state.
// Each successful read is stored, but changed_ runs only when the e-mail differs or there was no
// profile before, so the periodic refresh does not redraw the screens each time.
Task<void> Session::refreshProfile() {
    if (!loggedIn_) co_return;
    try {
        std::optional<UserModel> profile = co_await withTimeout(*ports_.clock, api_->getProfile(), kProfileMs);
        if (!profile) co_return;
        const bool changedEmail = !user_ || user_->email != profile->email;
        user_ = *profile;
        if (changedEmail) changed_();
    } catch (...) {
    }
}

void Session::startProfileWatch() {
    if (!loggedIn_) {
        stopProfileWatch();
        return;
    }
    startQuietly(refreshProfile());
    // Cancels the timer of an earlier call before its id is overwritten; otherwise that timer
    // could no longer be stopped and refreshes would pile up.
    stopProfileWatch();
    profileTimer_ = ports_.clock->periodic(kProfileWatchMs, [this] { startQuietly(refreshProfile()); });
}

// An id of 0 means no timer runs, so stopping twice does no harm.
void Session::stopProfileWatch() {
    if (profileTimer_) ports_.clock->cancel(profileTimer_);
    profileTimer_ = 0;
}

// Best effort: errors from the port or the backend end here. An empty token is not sent, neither
// at first nor on a refresh.
Task<void> Session::registerFcm() {
    try {
        if (!ports_.push) co_return;
        co_await ports_.push->requestPermission();
        std::string token = co_await ports_.push->getToken();
        if (!token.empty()) co_await api_->registerFcmToken(token);
        ports_.push->onTokenRefresh([this](std::string fresh) {
            if (!fresh.empty()) startQuietly(api_->registerFcmToken(std::move(fresh)));
        });
    } catch (...) {
    }
}

}  // namespace qx
