#pragma once
// What the entry binds where the real implementation is not there on this
// platform or not written yet. Firebase has no native side here: its layer
// reports "unavailable", so the start-up takes its failure path.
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

// No autostart task exists outside Windows: nothing to remove.
class StandInAutostart final : public AutostartRemover {
public:
    Task<bool> disable() override;
};

// Until the desktop shell lands: no tray icon, nothing to set up.
class StandInDesktop final : public DesktopPort {
public:
    Task<void> initEarly(bool autostart) override;
};

}  // namespace qx
