#pragma once
#include "base/async/Task.h"
#include "platform/ports/PluginRegistrar.h"

#include <string>

namespace qx {

// The WireGuard tunnel plug-in: registered once, then only the notification
// information (flag and location) is set on it.
class WireGuardPlugin : public Plugin {
public:
    virtual Task<void> initialize() = 0;
    virtual Task<void> setNotificationInfo(std::string flag, std::string location) = 0;
};

}  // namespace qx
