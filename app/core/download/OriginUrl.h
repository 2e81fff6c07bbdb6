#pragma once
// The addresses a saved file's mark of origin records (the page and the file's
// source), as browsers record them.
#include <string>

namespace qx {

// An http(s) URL, fully encoded, without user name and password; empty for
// anything else (data:, blob:, a text that does not parse).
std::string zoneUrl(const std::string& url);

}  // namespace qx
