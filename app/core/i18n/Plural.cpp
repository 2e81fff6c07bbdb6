/*
 * Picks the plural form of a text for a number and writes the number into it. trN gets its
 * template from trNForm, which finds the key's row, settles on a language and asks
 * pluralCategoryOf which form to take. The category is used as an index into the forms, so the
 * order of PluralCategory must match the table.
 */
#include "app/core/i18n/Plural.h"

#include <charconv>

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/i18n/data/TableData.h"

namespace qx {

std::string_view pluralCategoryName(PluralCategory c) {
    switch (c) {
        case PluralCategory::Zero: return "zero";
        case PluralCategory::One: return "one";
        case PluralCategory::Two: return "two";
        case PluralCategory::Few: return "few";
        case PluralCategory::Many: return "many";
        case PluralCategory::Other: break;
    }
    return "other";
}

PluralCategory pluralCategoryOf(std::string_view lang, long long n) {
    // Unsigned so that the magnitude of the most negative value is still exact.
    const unsigned long long m = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    const unsigned long long m10 = m % 10, m100 = m % 100;
    using C = PluralCategory;
    if (lang == "en" || lang == "de" || lang == "it" || lang == "es" || lang == "ur" || lang == "az")
        return m == 1 ? C::One : C::Other;
    if (lang == "fr" || lang == "pt" || lang == "hi" || lang == "bn" || lang == "fa")
        return m <= 1 ? C::One : C::Other;
    if (lang == "ru" || lang == "uk") {
        // The last two digits rule out the teens: 21 is One and 22 is Few, but 11 and 12 are Many,
        // as are 0 and 5.
        if (m10 == 1 && m100 != 11) return C::One;
        if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14)) return C::Few;
        return C::Many;
    }
    if (lang == "ro") {
        if (m == 1) return C::One;
        // Only 1 itself is One, so 101 and 119 are Few, while 20 and 120 are Other.
        if (m == 0 || (m100 >= 1 && m100 <= 19)) return C::Few;
        return C::Other;
    }
    if (lang == "ar") {
        if (m == 0) return C::Zero;
        if (m == 1) return C::One;
        if (m == 2) return C::Two;
        // Here the last two digits decide: 103 is Few and 111 is Many, while 100, 101 and 102 fall
        // through to Other.
        if (m100 >= 3 && m100 <= 10) return C::Few;
        if (m100 >= 11) return C::Many;
        return C::Other;
    }
    // Languages without a rule above, such as "vi" or "ja", and unknown codes use one form for
    // every number.
    return C::Other;
}

std::string_view pluralCategory(std::string_view lang, long long n) { return pluralCategoryName(pluralCategoryOf(lang, n)); }

namespace {
constexpr std::size_t kOther = static_cast<std::size_t>(PluralCategory::Other);

const i18n::data::PluralRow* pluralRow(std::string_view key) {
    for (const auto& row : i18n::data::kPluralRows)
        if (row.key == key) return &row;
    return nullptr;
}
}  // namespace

std::string_view trNForm(std::string_view key, long long n) {
    const auto* row = pluralRow(key);
    // The result then views the caller's key and is valid only as long as that text.
    if (!row) return key;
    int lang = gLangIndex();
    // Switching the language before the category is chosen keeps rule and forms together: 21 is
    // One in "ru" but must be Other when English forms are used.
    if (!row->langs[lang].present) lang = kEnglishIndex;
    const auto& forms = row->langs[lang];
    const auto cat = static_cast<std::size_t>(pluralCategoryOf(kLangCodes[static_cast<std::size_t>(lang)], n));
    if (!forms.forms[cat].empty()) return forms.forms[cat];
    if (!forms.forms[kOther].empty()) return forms.forms[kOther];
    return row->langs[kEnglishIndex].forms[kOther];
}

std::string trN(std::string_view key, long long n) {
    // The longest value has a minus sign and 19 digits, so to_chars can't run out of room.
    char digits[24];
    const auto res = std::to_chars(std::begin(digits), std::end(digits), n);
    return replaceAll(trNForm(key, n), "{n}", std::string_view(digits, static_cast<std::size_t>(res.ptr - digits)));
}

}  // namespace qx
