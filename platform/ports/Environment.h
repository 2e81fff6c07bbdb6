#pragma once
// Environment variables as UTF-8 on every platform. On Windows the C runtime's
// getenv gives the ANSI code-page form, which loses letters a user folder can
// hold; a value that names a folder must come through here.
#include <string>

namespace qx {

// The value of `name` (ASCII), or the empty text when it is unset, empty or
// not representable as UTF-8.
std::string environmentValue(const char* name);

}  // namespace qx
