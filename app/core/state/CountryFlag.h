#pragma once
// The flag emoji of a server's country, shown in the tunnel's notification and
// on the screens.
#include <string>

namespace qx {

// Flag emoji of a two-letter country code; the shield U+1F6E1 for anything else.
std::string countryFlag(const std::string& code);

}  // namespace qx
