#pragma once
// What the boot view uses of the application state, as one narrow interface:
// the boot view's tests bind a fake, the program binds AppStateBootSession.
#include "base/async/Task.h"
#include "app/core/state/AppTypes.h"
#include "app/core/telemetry/WinTelemetry.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qx {

class AppState;

class BootSession {
public:
    virtual ~BootSession() = default;

    // The state the screens are built on (none in tests of the boot logic).
    virtual AppState* appState() = 0;

    virtual VpnConn conn() const = 0;
    virtual bool autoConnect() const = 0;
    virtual bool mustUpdate() const = 0;
    virtual bool loggedIn() const = 0;
    // The protocol id of the "app_alive" event.
    virtual std::string winProto() const = 0;

    virtual std::uint64_t addListener(std::function<void()> listener) = 0;
    virtual void removeListener(std::uint64_t id) = 0;
    virtual void setShowWindow(std::function<void()> show) = 0;

    virtual Task<void> quickConnect() = 0;
    virtual Task<void> disconnect() = 0;
    virtual Task<void> setAutoConnectWin(bool on) = 0;
    virtual Task<void> logout() = 0;

    virtual Task<void> registerFcm() = 0;
    virtual Task<void> maybeAutoConnectOnBoot() = 0;
    virtual void startProfileWatch() = 0;
    virtual void stopProfileWatch() = 0;
    virtual void startHealthWatch() = 0;
    virtual void khiResumeApi() = 0;
    virtual Task<void> resyncStage() = 0;

    // Uploads a telemetry batch through the backend client.
    virtual WinTelemetry::Sender telemetrySender() = 0;
};

}  // namespace qx
