#pragma once
// Key lookups in the compiled-in tables. Internal to qx_i18n.
#include <cstdint>
#include <string_view>

namespace qx::i18n {

constexpr std::uint32_t mix32(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// FNV-1a with a final mix; tools/i18n/gen_tables.py builds the perfect hash with the same functions.
constexpr std::uint32_t keyHash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (const char c : s) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return mix32(h);
}

// The second level: the key's hash re-mixed with its bucket's displacement, so the key is read only once.
constexpr std::uint32_t slotHash(std::uint32_t base, std::uint32_t disp) { return mix32(base ^ (disp * 0x9E3779B1u)); }

// Row of key in the translation table, or -1. Two hashes and one comparison.
int trKeyRow(std::string_view key);

// Row of a lower-case two-letter region code in the country table, or -1.
int countryRow(std::string_view code);

// Row of a place key ("code|place", trimmed, lower case) in the place table, or -1.
int placeRow(std::string_view key);

}  // namespace qx::i18n
