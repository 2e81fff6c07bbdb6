#pragma once
// What the entry binds where the real implementation is not there: Firebase has
// no native side in this build, so its layer reports "unavailable" on every call
// and the start-up takes its failure path.
#include "app/core/startup/StartupPorts.h"

namespace qx {

class UnavailableFirebaseCore final : public FirebaseCore {
public:
    Task<void> initializeApp() override;
};

class UnavailableCrashlytics final : public CrashlyticsPort {
public:
    void recordError(const std::string& error, const std::string& stack, bool fatal) override;
};

}  // namespace qx
