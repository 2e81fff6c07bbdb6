#pragma once
// The system's locale name ("sv_SE", "id-ID", "zh-Hans-CN", ...):
// GetUserDefaultLocaleName on Windows, the Qt system locale elsewhere; one
// implementation per platform, chosen by the build.
#include <string>

namespace qx {

std::string systemLocaleName();

}  // namespace qx
