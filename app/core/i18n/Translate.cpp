/*
 * Resolves a key to its table row, then picks the text for a language from that row. tr supplies
 * the current language index and trWith fills a placeholder in the result.
 */
#include "app/core/i18n/Translate.h"

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/TextLookup.h"
#include "app/core/i18n/data/TableData.h"

namespace qx {

namespace detail {
std::string_view pickText(std::span<const std::string_view> row, int lang, std::string_view key) {
    // A negative or too large lang, or an empty entry, falls through to the fallbacks. The sign
    // test must precede the cast, which would turn -1 into a huge index.
    if (lang >= 0 && static_cast<std::size_t>(lang) < row.size() && !row[static_cast<std::size_t>(lang)].empty())
        return row[static_cast<std::size_t>(lang)];
    if (row.size() > 1) return row[kEnglishIndex];
    return key;
}
}  // namespace detail

std::string_view trIn(std::string_view key, int lang) {
    const int row = i18n::trKeyRow(key);
    if (row < 0) return key;
    return detail::pickText(i18n::data::kTrRows[row], lang, key);
}

std::string_view tr(std::string_view key) { return trIn(key, gLangIndex()); }

bool hasTrKey(std::string_view key) { return i18n::trKeyRow(key) >= 0; }

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    if (from.empty()) return std::string(text);
    out.reserve(text.size() + to.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // Continues after the match in the source text, so inserted text is never searched again:
        // "aa" to "b" in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string trWith(std::string_view key, std::string_view placeholder, std::string_view value) {
    return replaceAll(tr(key), placeholder, value);
}

}  // namespace qx
