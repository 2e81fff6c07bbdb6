#pragma once
// The display list over Qt's screens, primary first. Qt already works in logical
// pixels, so every display's scale in that space is 1.
#include "platform/ports/DisplayList.h"

namespace qx {

class QtDisplayList final : public DisplayList {
public:
    Task<std::vector<Display>> displays() override;
    Task<Display> primaryDisplay() override;
    Task<Point> cursorScreenPoint() override;
};

}  // namespace qx
