#pragma once
#include "base/async/Task.h"
#include "platform/ports/PluginRegistrar.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// Clipboard image writer (the plug-in) plus plain text.
class Clipboard : public Plugin {
public:
    // Encoded image bytes (PNG or JPEG).
    virtual Task<void> writeImage(std::vector<std::uint8_t> encoded) = 0;
    virtual Task<void> writeText(std::string text) = 0;
};

}  // namespace qx
