#include "app/core/browser/ChipLayout.h"

#include <algorithm>

namespace qx::browser {

ChipStrip ChipStrip::layout(double available, int tabs) {
    ChipStrip s;
    if (tabs <= 0) return s;
    s.chipWidth = std::clamp(std::max(available - kNewTabRoom, 0.0) / tabs, kMinChip, kMaxChip);
    s.scrolls = tabs * s.chipWidth + kNewTabRoom > available + 0.5;
    return s;
}

}  // namespace qx::browser
