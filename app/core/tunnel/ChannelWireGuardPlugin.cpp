#include "app/core/tunnel/ChannelWireGuardPlugin.h"

#include <map>

namespace qx {

Task<void> ChannelWireGuardPlugin::initialize() { co_return; }

Task<void> ChannelWireGuardPlugin::setNotificationInfo(std::string flag, std::string location) {
    std::map<std::string, std::string> args{{"flag", std::move(flag)}, {"location", std::move(location)}};
    co_await channel_.invoke("updateNotifInfo", std::any(std::move(args)));
}

}  // namespace qx
