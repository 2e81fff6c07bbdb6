#pragma once
// The system's app theme setting, as the host window's title bar follows it.
#include <optional>

namespace qx::runner::detail {

// True for a dark title bar (AppsUseLightTheme is 0), false for light, none
// when the value cannot be read as a DWORD.
std::optional<bool> DarkTitleBarWanted();

}  // namespace qx::runner::detail
