/*
 * Finds row numbers for text keys, giving -1 for a miss: translation keys through a two-level
 * hash, region codes by direct index, place keys by binary search, which relies on kPlaceKeys
 * being sorted.
 */
#include "app/core/i18n/TextLookup.h"

#include <algorithm>

#include "app/core/i18n/data/TableData.h"

namespace qx::i18n {

int trKeyRow(std::string_view key) {
    using namespace data;
    const std::uint32_t base = keyHash(key);
    const std::uint16_t disp = kTrHashDisp[base % kHashBuckets];
    if (disp == 0) return -1;
    const int row = kTrHashSlots[slotHash(base, disp) % kHashSlots];
    // An unknown key can land on an occupied slot, so the stored key must be compared.
    if (row < 0 || kTrKeys[row] != key) return -1;
    return row;
}

int countryRow(std::string_view code) {
    if (code.size() != 2) return -1;
    const char a = code[0], b = code[1];
    if (a < 'a' || a > 'z' || b < 'a' || b > 'z') return -1;
    // Row-major 26 by 26 index: "us" gives 20 * 26 + 18 = 538.
    return data::kCountryIndex[(a - 'a') * 26 + (b - 'a')];
}

int placeRow(std::string_view key) {
    const auto* begin = std::begin(data::kPlaceKeys);
    const auto* end = std::end(data::kPlaceKeys);
    const auto* it = std::lower_bound(begin, end, key);
    if (it == end || *it != key) return -1;
    return static_cast<int>(it - begin);
}

}  // namespace qx::i18n
