#pragma once
// A Win32 RECT as the desktop ports' rectangle.
#include "platform/win/desktop/DesktopOps.h"

#include <windows.h>

namespace qx::win {

inline WinRect fromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace qx::win
