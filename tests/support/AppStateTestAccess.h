#pragma once
// The one way tests and the gallery reach the application state's private parts:
// they stage a state through these references instead of through public fields.
#include "app/core/state/AppState.h"

namespace qx {

struct AppStateTestAccess {
    // ---- Session ----
    static bool& loggedIn(AppState& s) { return s.session_.loggedIn_; }
    static bool& anonymous(AppState& s) { return s.session_.anonymous_; }
    static std::optional<UserModel>& user(AppState& s) { return s.session_.user_; }
    static std::optional<std::string>& otpId(AppState& s) { return s.session_.otpId_; }

    // ---- Server catalogue ----

    // ---- Connection machine ----

    // ---- Routing and settings ----

    // ---- Boot and remote configuration ----
};

}  // namespace qx
