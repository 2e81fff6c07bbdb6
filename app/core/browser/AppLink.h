#pragma once
// What the browser reads and asks of the application state, in one small
// interface: the connection for the VPN banner, the ad-block switch and URL
// list, the home page. AppStateLink is the one adapter over AppState.
#include "base/async/Task.h"
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx {
class AppState;
}

namespace qx::browser {

class AppLink {
public:
    virtual ~AppLink() = default;
    virtual VpnConn conn() const = 0;
    virtual int gen() const = 0;
    virtual std::string browserHome() const = 0;
    virtual bool adBlock() const = 0;
    virtual bool canUseAdBlock() const = 0;
    virtual std::vector<std::string> adblockUrls() const = 0;
    virtual void beginConnecting() = 0;
    virtual Task<std::optional<ServerModel>> pickBestServer() = 0;
    virtual bool connectStillWanted(int gen) = 0;
    // Started, not awaited.
    virtual void connect(ServerModel server) = 0;
    virtual void abortConnecting(std::string message) = 0;
    // Change listener of the state; the id removes it.
    virtual std::uint64_t listen(std::function<void()> onChange) = 0;
    virtual void unlisten(std::uint64_t id) = 0;
};

class AppStateLink final : public AppLink {
public:
    explicit AppStateLink(AppState& state) : s_(state) {}
    VpnConn conn() const override;
    int gen() const override;
    std::string browserHome() const override;
    bool adBlock() const override;
    bool canUseAdBlock() const override;
    std::vector<std::string> adblockUrls() const override;
    void beginConnecting() override;
    Task<std::optional<ServerModel>> pickBestServer() override;
    bool connectStillWanted(int gen) override;
    void connect(ServerModel server) override;
    void abortConnecting(std::string message) override;
    std::uint64_t listen(std::function<void()> onChange) override;
    void unlisten(std::uint64_t id) override;

private:
    AppState& s_;
};

}  // namespace qx::browser
