#pragma once
// The one conversion between the application's UTF-8 text and the UTF-16 of the
// Win32 wide-character functions. Every Windows source converts through here.
#include <string>
#include <string_view>

namespace qx::win {

// Strict both ways: input that is not valid UTF-8 (or UTF-16, e.g. a lone
// surrogate) gives the empty text, never a text with U+FFFD in it, so a damaged
// name can never be mistaken for another file or argument. Embedded NULs are kept.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A program's output, in the given Windows code page (CP_ACP, the OEM one,
// CP_UTF8, ...), as UTF-8. Unlike the two above it is lenient: a byte the code
// page cannot decode becomes U+FFFD, so one odd byte never hides a tool's whole
// answer (this text is parsed or shown, never used as a name).
std::string codePageToUtf8(std::string_view text, unsigned codePage);
// The same from the system's ANSI code page.
std::string ansiToUtf8(std::string_view text);

}  // namespace qx::win
