#pragma once
// The URL launcher over the desktop's default handlers: only web addresses are
// handed on, so a configured address can never open a local file or a program.
#include "platform/ports/UrlLauncher.h"

namespace qx {

class QtUrlLauncher final : public UrlLauncher {
public:
    Task<bool> canLaunch(std::string url) override;
    Task<bool> launch(std::string url) override;
    // http or https with a host.
    static bool isWebAddress(const std::string& url);
};

}  // namespace qx
