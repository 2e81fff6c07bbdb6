#pragma once
// The clipboard over Qt's: text as it is, images decoded first (what Qt cannot
// read is refused).
#include "platform/ports/Clipboard.h"

namespace qx {

class QtClipboard final : public Clipboard {
public:
    Task<void> writeImage(std::vector<std::uint8_t> encoded) override;
    Task<void> writeText(std::string text) override;
};

}  // namespace qx
