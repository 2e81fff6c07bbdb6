#include "app/features/auth/LoginBinding.h"

#include "app/core/config/Deployment.h"
#include "app/core/state/AppState.h"
#include "app/design/ExternalLink.h"
#include "app/features/auth/QrLoginScreen.h"

namespace qx {

namespace {
Task<nlohmann::json> configOf(AppState* s) {
    try {
        nlohmann::json c = co_await s->api()->getAppConfig();
        co_return c;
    } catch (...) {
        co_return nlohmann::json::object();
    }
}
}  // namespace

LoginBinding loginBinding(AppState& state, UrlLauncher* launcher) {
    AppState* s = &state;
    LoginBinding b;
    b.sendOtp = [s](std::string email) { return s->sendOtp(std::move(email)); };
    b.verifyOtp = [s](std::string code) { return s->verifyOtp(std::move(code)); };
    b.loginGoogle = [s] { return s->loginGoogle(); };
    b.loginAnonymous = [s] { return s->loginAnonymous(); };
    b.appConfig = [s] { return configOf(s); };
    b.openUrl = [launcher](std::string url) { openExternal(launcher, std::move(url)); };
    b.webHost = Deployment::current().webHost;
    b.openQr = [s](QWidget* context) { openQrLogin(*s, context); };
    return b;
}

}  // namespace qx
