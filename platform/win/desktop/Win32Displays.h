#pragma once
// The monitors as the system reports them to a per-monitor DPI aware process:
// full and work areas in physical pixels and each monitor's scale (DPI / 96).
#include "platform/win/desktop/DesktopOps.h"

#include <string>
#include <vector>

namespace qx::win {

// In the system's enumeration order, the primary monitor first.
std::vector<MonitorInfo> listMonitors();

}  // namespace qx::win
