#pragma once
// What the login screen shows for its view state (pure): which elements, which
// texts, what is active. Texts are translation results in the current language.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qx {

struct LoginState {
    bool codeSent = false;
    bool busy = false;
    std::optional<std::string> error;
    int secondsLeft = 0;
    bool anonAllowed = true;
    bool googleAllowed = false;
    bool qrAvailable = false;  // the QR sign-in screen exists
};

struct LoginView {
    std::string subtitle;
    bool showQr = false;        // the QR button and its "or" row
    bool emailEnabled = true;
    bool showCode = false;      // the code field with the change and resend links
    bool changeActive = false;
    std::string resendText;
    bool resendActive = false;
    std::optional<std::string> error;
    std::string primary;
    bool showOr = false;        // the "or" row above the Google and anonymous buttons
    bool showGoogle = false;
    bool showAnon = false;
};

LoginView loginView(const LoginState& s);

// The configuration's two switches: anonymous unless "anonAllowed" is false, Google only when
// "googleLogin" is true.
struct LoginSwitches {
    bool anonAllowed = true;
    bool googleAllowed = false;
};
LoginSwitches loginSwitches(const nlohmann::json& config);

// The two legal pages on the maker's web host.
std::string termsUrl(const std::string& webHost);
std::string privacyUrl(const std::string& webHost);

}  // namespace qx
