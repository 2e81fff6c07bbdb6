#pragma once
// The boot view's interface bound to the one AppState: every read of the state
// by the boot view is here.
#include "app/main/BootSession.h"

namespace qx {

class AppStateBootSession final : public BootSession {
public:
    // sender: the backend client's telemetry upload.
    AppStateBootSession(AppState& state, WinTelemetry::Sender sender) : s_(state), sender_(std::move(sender)) {}

    AppState* appState() override { return &s_; }
    VpnConn conn() const override;
    bool autoConnect() const override;
    bool mustUpdate() const override;
    bool loggedIn() const override;
    std::string winProto() const override;
    std::uint64_t addListener(std::function<void()> listener) override;
    void removeListener(std::uint64_t id) override;
    void setShowWindow(std::function<void()> show) override;
    Task<void> quickConnect() override;
    Task<void> disconnect() override;
    Task<void> setAutoConnectWin(bool on) override;
    Task<void> logout() override;
    Task<void> registerFcm() override;
    Task<void> maybeAutoConnectOnBoot() override;
    void startProfileWatch() override;
    void stopProfileWatch() override;
    void startHealthWatch() override;
    void khiResumeApi() override;
    Task<void> resyncStage() override;
    WinTelemetry::Sender telemetrySender() override { return sender_; }

private:
    AppState& s_;
    WinTelemetry::Sender sender_;
};

}  // namespace qx
