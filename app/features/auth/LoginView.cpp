#include "app/features/auth/LoginView.h"

#include "app/core/api/RemoteConfig.h"
#include "app/core/i18n/Translate.h"

namespace qx {

LoginView loginView(const LoginState& s) {
    LoginView v;
    v.subtitle = std::string(tr(s.codeSent ? "otp_sub" : "login_email_hint"));
    v.showQr = s.qrAvailable && !s.codeSent;
    v.emailEnabled = !s.codeSent && !s.busy;
    v.showCode = s.codeSent;
    v.changeActive = s.codeSent && !s.busy;
    v.resendText = s.secondsLeft == 0 ? std::string(tr("resend_otp"))
                                      : trWith("resend_in", "{s}", std::to_string(s.secondsLeft));
    v.resendActive = s.codeSent && s.secondsLeft == 0 && !s.busy;
    v.error = s.error;
    v.primary = std::string(tr(s.busy ? "processing" : s.codeSent ? "verify_signin" : "send_otp"));
    v.showOr = s.googleAllowed || s.anonAllowed;
    v.showGoogle = s.googleAllowed;
    v.showAnon = s.anonAllowed;
    return v;
}

LoginSwitches loginSwitches(const nlohmann::json& config) {
    const RemoteConfig c = RemoteConfig::read(config, {});
    return {c.anonAllowed, c.googleLogin};
}

std::string termsUrl(const std::string& webHost) { return "https://" + webHost + "/terms.html"; }
std::string privacyUrl(const std::string& webHost) { return "https://" + webHost + "/privacy-policy.html"; }

}  // namespace qx
