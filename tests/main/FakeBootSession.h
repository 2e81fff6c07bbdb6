#pragma once
// A recording stand-in of the application state as the boot view sees it.
#include "app/main/BootSession.h"
#include "sim/fakes/Scripted.h"

#include <map>

namespace qx::test {

class FakeBootSession final : public BootSession, public sim::Scripted {
public:
    using sim::Scripted::Scripted;

    VpnConn state = VpnConn::off;
    bool autoConn = false;
    bool mustUpdateNow = false;
    bool signedIn = false;
    std::string proto = "wg";
    std::function<void()> showWindow;
    int uploads = 0;

    AppState* appState() override { return nullptr; }
    VpnConn conn() const override { return state; }
    bool autoConnect() const override { return autoConn; }
    bool mustUpdate() const override { return mustUpdateNow; }
    bool loggedIn() const override { return signedIn; }
    std::string winProto() const override { return proto; }

    std::uint64_t addListener(std::function<void()> l) override {
        listeners_[++next_] = std::move(l);
        return next_;
    }
    void removeListener(std::uint64_t id) override { listeners_.erase(id); }
    std::size_t listenerCount() const { return listeners_.size(); }
    void notify() {
        auto copy = listeners_;
        for (auto& [id, l] : copy) l();
    }
    void setShowWindow(std::function<void()> show) override { showWindow = std::move(show); }

    Task<void> quickConnect() override { co_await enter("quickConnect"); }
    Task<void> disconnect() override { co_await enter("disconnect"); }
    Task<void> setAutoConnectWin(bool on) override { co_await enter("setAutoConnectWin", on ? "1" : "0"); }
    Task<void> logout() override { co_await enter("logout"); }
    Task<void> registerFcm() override { co_await enter("registerFcm"); }
    Task<void> maybeAutoConnectOnBoot() override { co_await enter("maybeAutoConnectOnBoot"); }
    void startProfileWatch() override { record("startProfileWatch"); }
    void stopProfileWatch() override { record("stopProfileWatch"); }
    void startHealthWatch() override { record("startHealthWatch"); }
    void khiResumeApi() override { record("khiResumeApi"); }
    Task<void> resyncStage() override { co_await enter("resyncStage"); }
    WinTelemetry::Sender telemetrySender() override {
        return [this](std::vector<WinTelemetry::Event>) { return upload(); };
    }

private:
    Task<bool> upload() {
        ++uploads;
        co_return true;
    }
    std::map<std::uint64_t, std::function<void()>> listeners_;
    std::uint64_t next_ = 0;
};

}  // namespace qx::test
