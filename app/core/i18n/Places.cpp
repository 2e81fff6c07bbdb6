/*
 * Turns a country code and a place name into text for display. Both are trimmed and lower-cased to
 * find a table row, then the cell of the wanted language is used, then the English one, then the
 * caller's own text. Place lookups first ask placeHidden, and placeLabel builds on localizedPlace.
 * The current language is read on each call, so a stored result goes stale when it changes.
 */
#include "app/core/i18n/Places.h"

#include <array>
#include <vector>

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/TextFold.h"
#include "app/core/i18n/TextLookup.h"
#include "app/core/i18n/data/TableData.h"

namespace qx {

namespace {

// Places the backend reports that only repeat the country or a region nobody recognises.
constexpr std::array<std::string_view, 5> kHiddenPlaces = {
    "hk|hong kong", "hk|hong kong sar china", "mo|macao", "no|norway", "sg|north west"};

// Negative when the code has no row; callers must test this before they index a table.
int countryRowOf(std::string_view code) { return i18n::countryRow(lowerUtf8(trimmed(code))); }

// The country names of every row in lower case, made once: the place test compares against all of them.
const std::string& lowerCountryName(int row, std::size_t lang) {
    // Filled on the first call, which C++ guards against concurrent entry, and only read
    // afterwards. Rows and columns follow kCountryNames.
    static const auto table = [] {
        std::vector<std::array<std::string, kLangCount>> t(i18n::data::kCountryCount);
        for (std::size_t r = 0; r < t.size(); ++r)
            for (std::size_t l = 0; l < kLangCount; ++l) t[r][l] = lowerUtf8(i18n::data::kCountryNames[r][l]);
        return t;
    }();
    return table[static_cast<std::size_t>(row)][lang];
}

// An empty cell means English is used instead. That cell can be empty too, so callers check the
// result before returning it.
std::string_view nameAt(const std::string_view (&row)[kLangCount], int lang) {
    if (!row[static_cast<std::size_t>(lang)].empty()) return row[static_cast<std::size_t>(lang)];
    return row[kEnglishIndex];
}

}  // namespace

std::string localizedCountry(std::string_view code, std::string_view fallback) {
    const int row = countryRowOf(code);
    if (row >= 0) {
        const auto name = nameAt(i18n::data::kCountryNames[row], gLangIndex());
        if (!name.empty()) return std::string(name);
    }
    return std::string(fallback.empty() ? code : fallback);
}

std::string countryNameEn(std::string_view code, std::string_view fallback) {
    const int row = countryRowOf(code);
    if (row >= 0 && !i18n::data::kCountryNames[row][kEnglishIndex].empty())
        return std::string(i18n::data::kCountryNames[row][kEnglishIndex]);
    // Unlike localizedCountry, an empty fallback is returned as it is and the code is not put in
    // its place.
    return std::string(fallback);
}

std::string placeKey(std::string_view code, std::string_view place) {
    return lowerUtf8(trimmed(code)) + "|" + lowerUtf8(trimmed(place));
}

bool detail::placeHidden(std::string_view code, std::string_view place, std::string_view country) {
    const std::string lowPlace = lowerUtf8(trimmed(place));
    if (lowPlace.empty()) return true;
    // Same form as placeKey: " HK " with "Hong Kong" gives "hk|hong kong", which is hidden.
    // Entries of kHiddenPlaces must be trimmed and in lower case or they would never match.
    const std::string key = lowerUtf8(trimmed(code)) + "|" + lowPlace;
    for (const auto hidden : kHiddenPlaces)
        if (hidden == key) return true;
    // Catches a country name that the table lacks. An empty country can't match, since an empty
    // place has already returned.
    if (lowPlace == lowerUtf8(trimmed(country))) return true;
    const int row = countryRowOf(code);
    // Checks every language, not just the current one, because the place may be sent in another.
    if (row >= 0)
        for (std::size_t l = 0; l < kLangCount; ++l) {
            const std::string& name = lowerCountryName(row, l);
            if (!name.empty() && lowPlace == name) return true;
        }
    return false;
}

std::string localizedPlace(std::string_view code, std::string_view place, std::string_view country) {
    if (detail::placeHidden(code, place, country)) return {};
    const int row = i18n::placeRow(placeKey(code, place));
    if (row >= 0) {
        const auto name = nameAt(i18n::data::kPlaceNames[row], gLangIndex());
        if (!name.empty()) return std::string(name);
    }
    return std::string(trimmed(place));
}

std::string placeNameEn(std::string_view code, std::string_view place) {
    // No country is passed, so a place that equals only the caller's own country text is hidden by
    // localizedPlace but not here.
    if (detail::placeHidden(code, place, {})) return {};
    const int row = i18n::placeRow(placeKey(code, place));
    if (row >= 0 && !i18n::data::kPlaceNames[row][kEnglishIndex].empty())
        return std::string(i18n::data::kPlaceNames[row][kEnglishIndex]);
    return std::string(trimmed(place));
}

std::string placeLabel(std::string_view code, std::string_view label, std::string_view place, std::string_view country) {
    std::string p = localizedPlace(code, place, country);
    const std::string_view trimmedLabel = trimmed(label);
    if (trimmedLabel.empty()) return p;
    // The trimmed label serves the tests only; the returned text keeps the label's own spacing.
    // Label "Japan" with place "Osaka" gives "Japan · Osaka", and with place "japan" just "Japan".
    if (p.empty() || equalsIgnoreCase(p, trimmedLabel)) return std::string(label);
    return std::string(label) + " · " + p;
}

}  // namespace qx
