#pragma once
#include "app/core/async/Task.h"
#include "platform/ports/Geometry.h"
#include "platform/ports/PluginRegistrar.h"

#include <string>
#include <vector>

namespace qx {

struct Display {
    std::string id;
    std::string name;
    Rect bounds;     // logical pixels
    Rect workArea;   // bounds less the taskbar
    double scaleFactor = 1.0;
    bool operator==(const Display&) const = default;
};

class DisplayList : public Plugin {
public:
    virtual Task<std::vector<Display>> displays() = 0;
    virtual Task<Display> primaryDisplay() = 0;
    virtual Task<Point> cursorScreenPoint() = 0;
};

}  // namespace qx
