#pragma once
#include "base/async/Task.h"
#include "platform/ports/Geometry.h"
#include "platform/ports/PluginRegistrar.h"

#include <string>
#include <vector>

namespace qx {

struct Display {
    std::string id;
    std::string name;
    // In the screen space that the tray icon's bounds and the window's bounds use
    // too (physical pixels on Windows, logical ones under Qt).
    Rect bounds;
    Rect workArea;   // bounds less the taskbar
    double scaleFactor = 1.0;  // units of that space per logical pixel on this display
    bool operator==(const Display&) const = default;
};

class DisplayList : public Plugin {
public:
    virtual Task<std::vector<Display>> displays() = 0;
    virtual Task<Display> primaryDisplay() = 0;
    virtual Task<Point> cursorScreenPoint() = 0;
};

}  // namespace qx
