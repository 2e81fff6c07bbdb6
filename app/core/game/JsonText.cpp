/*
 * Turns JSON values of unknown type into plain strings and tidies text and lists, with no error
 * for an unexpected type. memberText finds a key and hands its value to jsonText. trimUnicode
 * works inward from both ends, reading one code point at a time with decodeAt and testing it with
 * isUnicodeSpace. Nothing is kept between calls.
 */
#include "app/core/game/JsonText.h"

#include <cstdint>
#include <unordered_set>

namespace qx::gamejson {

std::string jsonText(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::string: return v.get_ref<const std::string&>();
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return {};
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
    // Floats, arrays and objects land here. The replace handler puts U+FFFD in place of invalid
    // UTF-8, where the strict default would throw.
    default: return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

std::string memberText(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    return it == obj.end() ? std::string() : jsonText(*it);
}

namespace {

bool isUnicodeSpace(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// Decodes the code point starting at i; len 0 when the bytes are not valid UTF-8.
std::uint32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    len = 0;
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    // The lead byte gives the length, and a stray continuation byte gives 0. The size check must
    // precede the loop, or a sequence cut off at the end would be read past the view.
    std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte: E3 80 80 starts as 3 and ends as 0x3000, a space.
    std::uint32_t c = b0 & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    len = n;
    return c;
}

}  // namespace

std::string trimUnicode(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len = 0;
        const std::uint32_t c = decodeAt(s, start, len);
        if (len == 0 || !isUnicodeSpace(c)) break;
        start += len;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the first byte of the last code point.
        std::size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
        std::size_t len = 0;
        const std::uint32_t c = decodeAt(s, b, len);
        // The code point must end exactly at end. For the bytes 20 80 the step back reaches the
        // space, but its length of 1 falls short, so both bytes stay.
        if (len == 0 || b + len != end || !isUnicodeSpace(c)) break;
        end = b;
    }
    return std::string(s.substr(start, end - start));
}

std::vector<std::string> uniqueInOrder(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    out.reserve(items.size());
    for (const auto& s : items)
        if (seen.insert(s).second) out.push_back(s);
    return out;
}

}  // namespace qx::gamejson
