/*
 * Turns a country code into the text shown for it, in one pass with no shared state. The code is
 * trimmed and upper-cased, then each of its two characters is shifted by a fixed offset into the
 * regional indicator range, where a pair displays as a flag.
 */
#include "app/core/state/CountryFlag.h"

#include "app/core/i18n/TextFold.h"

#include <cctype>

namespace qx {

std::string countryFlag(const std::string& code) {
    std::string c;
    std::size_t b = code.find_first_not_of(" \t\r\n\f\v");
    std::size_t e = code.find_last_not_of(" \t\r\n\f\v");
    // Empty or blank input leaves c empty, so it ends at the shield below.
    if (b != std::string::npos) c = code.substr(b, e - b + 1);
    for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto utf8 = [](char32_t cp) {
        std::string out;
        appendUtf8(cp, out);
        return out;
    };
    // Two characters; a non-ASCII byte means the text is not two characters.
    if (c.size() != 2 || static_cast<unsigned char>(c[0]) >= 0x80 || static_cast<unsigned char>(c[1]) >= 0x80)
        return utf8(0x1F6E1);
    // The offset is U+1F1E6 minus 'A' (127462 - 65). For "vn", V (86) gives U+1F1FB and N (78)
    // gives U+1F1F3.
    return utf8(static_cast<char32_t>(c[0]) + 127397) + utf8(static_cast<char32_t>(c[1]) + 127397);
}

}  // namespace qx
