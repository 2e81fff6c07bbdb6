#pragma once
// What the login screen calls: the four sign-in steps, the remote configuration
// and the system browser, and the QR sign-in page. loginBinding binds
// them to the one AppState (the screen's only contact with it).
#include "base/async/Task.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

class QWidget;

namespace qx {

class AppState;
class Clock;
class UrlLauncher;

struct LoginBinding {
    std::function<Task<void>(std::string email)> sendOtp;
    std::function<Task<void>(std::string code)> verifyOtp;
    std::function<Task<void>()> loginGoogle;
    std::function<Task<void>()> loginAnonymous;
    // The remote configuration; an empty map on any error.
    std::function<Task<nlohmann::json>()> appConfig;
    // Opens a web address in the system's browser; failures are ignored.
    std::function<void(std::string url)> openUrl;
    std::string webHost;  // the legal pages' host
    // Pushes the QR sign-in page on the navigator of context; empty: the button is left out.
    std::function<void(QWidget* context)> openQr;
    Clock* clock = nullptr;  // nullptr: the process clock
};

// launcher may be null (the legal links then do nothing).
LoginBinding loginBinding(AppState& state, UrlLauncher* launcher);

}  // namespace qx
