#pragma once
// The signed-in session: the backend client and the settings store it runs over,
// who is signed in (anonymous or with an account), the one-time-code id and the
// periodic profile refresh. AppState orchestrates what a sign-in starts elsewhere.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/models/UserModel.h"
#include "app/core/state/AppPorts.h"
#include "app/core/store/SecureTokenStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qx {

struct AppStateTestAccess;

class Session {
    friend struct AppStateTestAccess;

public:
    static constexpr std::int64_t kBootProfileMs = 6'000;
    static constexpr std::int64_t kProfileMs = 8'000;
    static constexpr std::int64_t kProfileWatchMs = 30'000;

    struct Ports {
        Clock* clock = nullptr;
        GoogleSignInPort* google = nullptr;  // none: Google Sign-In is not available
        std::string googleServerClientId;
        PushPort* push = nullptr;  // none: no push token is registered
    };

    // changed: the profile seen by the screens changed (the model notifies).
    Session(std::unique_ptr<AppBackend> api, SecureTokenStore::Ptr store, Ports ports, std::function<void()> changed);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    AppBackend* api() const { return api_.get(); }
    const SecureTokenStore::Ptr& store() const { return store_; }
    bool loggedIn() const { return loggedIn_; }
    bool anonymous() const { return anonymous_; }
    const std::optional<UserModel>& user() const { return user_; }
    const std::optional<std::string>& otpId() const { return otpId_; }
    TimerId profileTimer() const { return profileTimer_; }

    // ---- Narrow changes for AppState's orchestration ----
    void setLoggedIn(bool on) { loggedIn_ = on; }
    void setAnonymous(bool on) { anonymous_ = on; }
    void resetUser() { user_.reset(); }
    // Signed out: nobody, no profile.
    void clear();

    // ---- Steps of a sign-in ----
    // The text shown for a backend message of the one-time-code calls.
    static std::string otpErr(const std::string& message);
    Task<void> sendOtp(std::string email);
    // The backend checks the code (an error carries the mapped text).
    Task<void> verifyOtpCode(std::string code);
    // Links the e-mail of the code to this anonymous account and stores that it no longer is.
    Task<void> linkEmailCode(std::string code);
    // The interactive Google sign-in handed to the backend.
    Task<void> googleSignIn();
    // After the backend's anonymous sign-in: marks and stores it, then signed in.
    Task<void> markAnonymous();
    // A new session's profile check: stores that it is not anonymous, reads the
    // profile and is signed in. A refusal by the backend is raised; other errors keep the user.
    Task<void> confirmSignIn();
    // A sign-in refused at the profile check: the earlier token is put back, or none kept.
    Task<void> dropRefusedToken(std::optional<std::string> previous);
    // Stores token as the session's and gives the one stored before.
    Task<std::optional<std::string>> replaceToken(std::string token);
    // Reads the profile when none is known yet; errors ignored.
    Task<void> fetchMissingProfile();
    // A session without a token gets an anonymous one (the QR page needs one).
    Task<void> ensureAnonSession();
    // The backend's sign-out and the stored flags; the manual-login mark is best effort.
    Task<void> signOut();
    // The next start asks for a sign-in; errors ignored.
    Task<void> markLoginManual();
    // The stored session at start: true when signed in (a token the backend did not refuse).
    Task<bool> restore();

    // ---- Profile watch and push ----
    Task<void> refreshProfile();
    void startProfileWatch();
    void stopProfileWatch();
    Task<void> registerFcm();

private:
    std::unique_ptr<AppBackend> api_;
    SecureTokenStore::Ptr store_;
    Ports ports_;
    std::function<void()> changed_;
    bool loggedIn_ = false;
    bool anonymous_ = false;
    std::optional<UserModel> user_;
    std::optional<std::string> otpId_;
    TimerId profileTimer_ = 0;
};

}  // namespace qx
