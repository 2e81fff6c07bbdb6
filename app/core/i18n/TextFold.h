#pragma once
// Unicode-aware trimming and lower-casing of UTF-8 text for name matching.
#include <string>
#include <string_view>

namespace qx {

// text without leading and trailing white space (ASCII and Unicode space characters).
std::string_view trimmed(std::string_view text);

// text with every letter in its simple lower-case form; malformed UTF-8 bytes are kept as they are.
std::string lowerUtf8(std::string_view text);

// a and b are equal after lower-casing.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The code point at text[i] and its length in bytes; false (len 1) on a malformed sequence.
bool decodeUtf8(std::string_view text, std::size_t i, char32_t& cp, std::size_t& len);
// Appends cp in UTF-8.
void appendUtf8(char32_t cp, std::string& out);
// White space as trimmed() understands it (ASCII and Unicode space characters).
bool isUnicodeSpace(char32_t cp);

}  // namespace qx
