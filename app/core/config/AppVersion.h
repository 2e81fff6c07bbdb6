#pragma once
// The application version: one constant for everything that writes or compares it
// (identity header, last-version marker, launch events, update check).
#include <string_view>

namespace qx {
inline constexpr std::string_view kAppVersion = "0.0.36";
}
