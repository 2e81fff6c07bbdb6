#pragma once
// Wide (UTF-16) text of the system to UTF-8 for the application.
#include <string>
#include <vector>

namespace qx::runner {

// Strict, as win::narrow: invalid UTF-16 (a lone surrogate) gives the empty
// text, never U+FFFD.
std::string ToUtf8(const wchar_t* text);

// The process's arguments without the program name; one that does not convert
// stays in place as "".
std::vector<std::string> ArgumentsAsUtf8();

}  // namespace qx::runner
