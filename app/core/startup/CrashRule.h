#pragma once
// Which UI errors count as non-fatal for the crash reporter: network, plug-in and
// cast noise that the application survives.
#include <string>

namespace qx {

// True when the lower-cased text contains the flag-image host or one of the known
// non-fatal markers.
bool isNonFatalUiError(const std::string& errorText, const std::string& flagImageHost);

// The host part of a URL ("https://flags.example:443/x" -> "flags.example").
std::string hostOfUrl(const std::string& url);

}  // namespace qx
