#pragma once
#include "base/async/Task.h"
#include "platform/ports/PluginRegistrar.h"

namespace qx {

// Firebase core: initialising the default app. Raises when it cannot.
class FirebaseCore : public Plugin {
public:
    virtual Task<void> initializeApp() = 0;
};

}  // namespace qx
