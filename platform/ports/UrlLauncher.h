#pragma once
#include "base/async/Task.h"
#include "platform/ports/PluginRegistrar.h"

#include <string>

namespace qx {

// Opens a URL in the system's browser (or its registered handler).
class UrlLauncher : public Plugin {
public:
    virtual Task<bool> canLaunch(std::string url) = 0;
    virtual Task<bool> launch(std::string url) = 0;
};

}  // namespace qx
