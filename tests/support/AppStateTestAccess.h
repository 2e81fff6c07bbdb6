#pragma once
// The one way tests and the gallery reach the application state's private parts:
// they stage a state through these references instead of through public fields.
#include "app/core/state/AppState.h"

namespace qx {

struct AppStateTestAccess {
    // ---- Session ----

    // ---- Server catalogue ----

    // ---- Connection machine ----

    // ---- Routing and settings ----

    // ---- Boot and remote configuration ----
};

}  // namespace qx
