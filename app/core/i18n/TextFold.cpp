/*
 * Decodes UTF-8 one code point at a time and builds trimming, lower-casing and case-blind
 * comparison on top of it. Callers walk the text by the length decodeUtf8 reports, which is set on
 * failure too, so malformed input cannot stall a loop. Trimming returns a view into the caller's
 * text, while lower-casing builds a new string.
 */
#include "app/core/i18n/TextFold.h"

#include <algorithm>

#include "app/core/i18n/data/TableData.h"

namespace qx {

bool decodeUtf8(std::string_view text, std::size_t i, char32_t& cp, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // Set before any check, so a failed decode makes callers step one byte and try again there. On
    // failure cp may be untouched or half built and must not be used.
    len = 1;
    if (b0 < 0x80) {
        cp = b0;
        return true;
    }
    std::size_t n;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07, min = 0x10000;
    else return false;
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and surrogates. C0 80 decodes to 0,
    // below the two-byte minimum 0x80, so it fails; C3 A9 gives (3 << 6) | 0x29 = 0xE9 and passes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    len = n;
    return true;
}

void appendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

char32_t lowerOf(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    using i18n::data::kLowerCase;
    const auto* end = kLowerCase + i18n::data::kLowerCaseCount;
    // The binary search needs kLowerCase sorted by from. A code point without an entry comes back
    // unchanged.
    const auto* it = std::lower_bound(kLowerCase, end, cp, [](const auto& m, char32_t c) { return m.from < c; });
    return (it != end && it->from == cp) ? it->to : cp;
}

}  // namespace

bool isUnicodeSpace(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        std::size_t len;
        if (!decodeUtf8(text, begin, cp, len) || !isUnicodeSpace(cp)) break;
        begin += len;
    }
    // Most texts end in ASCII: walk back over ASCII spaces; a non-ASCII end takes the full forward scan.
    std::size_t back = text.size();
    while (back > begin && static_cast<unsigned char>(text[back - 1]) < 0x80 &&
           isUnicodeSpace(static_cast<unsigned char>(text[back - 1])))
        --back;
    // Stopping on an ASCII byte that is not a space settles the end. Otherwise the last byte
    // belongs to a non-ASCII sequence that may itself be a space, which can't be told reliably by
    // stepping backwards.
    if (back > begin && static_cast<unsigned char>(text[back - 1]) < 0x80) return text.substr(begin, back - begin);
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        char32_t cp;
        std::size_t len;
        const bool ok = decodeUtf8(text, i, cp, len);
        i += len;
        // end moves only past non-space content, so inner spaces stay and trailing ones drop off.
        // A malformed byte counts as content.
        if (!ok || !isUnicodeSpace(cp)) end = i;
    }
    return text.substr(begin, end - begin);
}

std::string lowerUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t len;
        if (decodeUtf8(text, i, cp, len)) appendUtf8(lowerOf(cp), out);
        else out += text[i];
        i += len;
    }
    return out;
}

// Identical bytes skip the two allocations.
bool equalsIgnoreCase(std::string_view a, std::string_view b) { return a == b || lowerUtf8(a) == lowerUtf8(b); }

}  // namespace qx
