#pragma once
// The app side of the WireGuard tunnel plug-in: calls go over its method
// channel to whatever native side answers it.
#include "platform/ports/MethodChannel.h"
#include "platform/ports/WireGuardPlugin.h"

namespace qx {

class ChannelWireGuardPlugin final : public WireGuardPlugin {
public:
    static constexpr const char* kChannel = "wireguard_tunnel";

    explicit ChannelWireGuardPlugin(ChannelRegistry& registry = ChannelRegistry::instance())
        : channel_(kChannel, registry) {}
    Task<void> initialize() override;
    // "updateNotifInfo" with {"flag": flag, "location": location}.
    Task<void> setNotificationInfo(std::string flag, std::string location) override;

private:
    MethodChannel channel_;
};

}  // namespace qx
