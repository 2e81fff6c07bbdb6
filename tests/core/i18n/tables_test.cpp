// Integrity of the compiled-in tables: a broken or half-edited table fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Places.h"
#include "app/core/i18n/Plural.h"
#include "app/core/i18n/TextLookup.h"
#include "app/core/i18n/TextFold.h"
#include "app/core/i18n/data/TableData.h"

using namespace qx::i18n::data;
using qx::isRtlLang;
using qx::kEnglishIndex;
using qx::kLangCodes;
using qx::lowerUtf8;
using qx::PluralCategory;
using qx::pluralCategoryName;
using qx::pluralCategoryOf;
using qx::trimmed;

namespace {

// A multiset, so a placeholder used twice in English must also appear twice in the translation, in
// any order.
std::multiset<std::string> placeholdersOf(std::string_view text) {
    static const std::regex re(R"(\{[a-z]+\})");
    std::multiset<std::string> out;
    // The regex iterator works on std::string iterators and keeps pointing into the string, so
    // this copy has to live as long as the loop.
    const std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) out.insert(it->str());
    return out;
}

// Checks the shape of each sequence: a lead byte followed by the right number of continuation
// bytes.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80 matches no pattern and gives 0.
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // The length check comes before the inner loop, which would otherwise read past the end of
        // a cut-off text. Zero bytes are refused as well.
        if (n == 0 || b == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

TEST(Languages, OrderCountAndRtl) {
    ASSERT_EQ(qx::kLangCount, 23u);
    // The position of a code is the column of its texts in the tables, so reordering this list
    // without the tables would mix up the languages.
    EXPECT_EQ(kLangCodes[0], "vi");
    EXPECT_EQ(kLangCodes[kEnglishIndex], "en");
    EXPECT_EQ(kLangCodes[17], "ar");
    EXPECT_EQ(kLangCodes[22], "az");
    // A set drops repeats, so a size of 23 proves that the codes are distinct.
    EXPECT_EQ(std::set<std::string_view>(kLangCodes.begin(), kLangCodes.end()).size(), 23u);
    for (auto code : kLangCodes) EXPECT_EQ(isRtlLang(code), code == "ar" || code == "fa" || code == "ur") << code;
    // The data header has its own count. The loops below run to that one while indexing
    // kLangCodes, so the two must agree.
    EXPECT_EQ(qx::i18n::data::kLangCount, qx::kLangCount);
}

TEST(TranslationTable, KeysInOrderAndUnique) {
    // The count and the pinned rows have to be updated together with the table when a key is
    // added, removed or moved.
    ASSERT_EQ(kTrKeyCount, 307u);
    EXPECT_EQ(kTrKeys[0], "review_title");
    EXPECT_EQ(kTrKeys[4], "nav_connect");
    EXPECT_EQ(kTrKeys[kTrKeyCount - 1], "win_restore");
    std::set<std::string_view> seen;
    const std::regex snake("[a-z][a-z0-9_]*");
    for (auto key : kTrKeys) {
        EXPECT_TRUE(seen.insert(key).second) << "duplicate " << key;
        EXPECT_TRUE(std::regex_match(std::string(key), snake)) << key;
    }
}

TEST(TranslationTable, EveryTextPresentWithTheEnglishPlaceholders) {
    for (std::size_t r = 0; r < kTrKeyCount; ++r) {
        const auto key = kTrKeys[r];
        const auto english = kTrRows[r][kEnglishIndex];
        // English is the measure for all the other columns, so an empty text makes the checks of
        // its row pointless and ends the test.
        ASSERT_FALSE(english.empty()) << key;
        const auto want = placeholdersOf(english);
        // Where the English text holds the product name, each translation has to keep it in the
        // same spelling.
        const bool branded = english.find("Quorvex") != std::string_view::npos;
        for (std::size_t l = 0; l < kLangCount; ++l) {
            const auto text = kTrRows[r][l];
            SCOPED_TRACE(std::string(key) + " / " + std::string(kLangCodes[l]));
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(validUtf8(text));
            EXPECT_EQ(placeholdersOf(text), want);
            if (branded) {
                EXPECT_NE(text.find("Quorvex"), std::string_view::npos);
            }
            // No stray white space; a trailing space only where English has one ("Current: " runs into a name).
            EXPECT_EQ(text.substr(0, 1), trimmed(text).substr(0, 1)) << "leading white space";
            // When the English text itself ends in white space, the trailing check is skipped for
            // the whole row.
            if (english.size() == trimmed(english).size()) {
                EXPECT_EQ(text.size(), trimmed(text).size()) << "trailing white space";
            }
        }
    }
}

TEST(TranslationTable, QuotedEnglishTexts) {
    const auto english = [](std::string_view key) {
        for (std::size_t r = 0; r < kTrKeyCount; ++r)
            if (kTrKeys[r] == key) return kTrRows[r][kEnglishIndex];
        // A missing key yields this marker, so the comparison fails with a readable value.
        return std::string_view("<missing>");
    };
    EXPECT_EQ(english("connecting"), "Connecting…");
    EXPECT_EQ(english("resend_in"), "Resend in {s}s");
    EXPECT_EQ(english("game_route_via"), "{via} ms via VPN · {direct} ms direct");
    EXPECT_EQ(english("blocked_here_warn"),
              "This server may be blocked in your country. If it won’t connect, use the Optimal server.");
    EXPECT_EQ(english("delete_device_body"), "\"{name}\" will be signed out and must sign in again.");
    EXPECT_NE(english("otp_expired").find("\"Resend code\""), std::string_view::npos);
}

TEST(PluralTable, FormsCoverEveryCategoryTheRuleProduces) {
    ASSERT_EQ(kPluralKeyCount, 1u);
    const auto& row = kPluralRows[0];
    EXPECT_EQ(row.key, "locations_count");
    for (std::size_t l = 0; l < kLangCount; ++l) {
        const auto lang = kLangCodes[l];
        SCOPED_TRACE(std::string(lang));
        ASSERT_TRUE(row.langs[l].present);
        // Required for each language, including those whose rule also has other forms.
        EXPECT_FALSE(row.langs[l].forms[static_cast<int>(PluralCategory::Other)].empty());
        std::set<PluralCategory> produced;
        // The range covers several full hundreds in both signs, so rules that look at the last two
        // digits reach all their categories. Every category found here needs a text.
        for (long long n = -300; n <= 300; ++n) produced.insert(pluralCategoryOf(lang, n));
        for (auto c : produced) EXPECT_FALSE(row.langs[l].forms[static_cast<int>(c)].empty()) << pluralCategoryName(c);
        for (const auto form : row.langs[l].forms) {
            if (form.empty()) continue;
            // Arabic may leave out the number because its forms for 0, 1 and 2 are written in
            // words.
            EXPECT_TRUE(form.find("{n}") != std::string_view::npos || lang == "ar") << form;
        }
    }
}

TEST(CountryTable, EveryCodeNamedInEveryLanguage) {
    ASSERT_EQ(kCountryCount, 257u);
    EXPECT_TRUE(std::is_sorted(std::begin(kCountryCodes), std::end(kCountryCodes)));
    int indexed = 0;
    // Counts the used slots. Together with the check that each code leads to its own row, the
    // total of 257 leaves no slot pointing to a row for an unlisted code.
    for (auto v : kCountryIndex) indexed += v >= 0;
    EXPECT_EQ(indexed, 257);
    for (std::size_t r = 0; r < kCountryCount; ++r) {
        // Has to stop the test on failure, since the next line reads both letters.
        ASSERT_EQ(kCountryCodes[r].size(), 2u);
        // The index has one slot per pair of letters, 26 for each first letter: "de" is at 3 * 26
        // + 4 = 82.
        EXPECT_EQ(kCountryIndex[(kCountryCodes[r][0] - 'a') * 26 + kCountryCodes[r][1] - 'a'], static_cast<int>(r));
        for (std::size_t l = 0; l < kLangCount; ++l)
            EXPECT_FALSE(kCountryNames[r][l].empty()) << kCountryCodes[r] << "/" << kLangCodes[l];
    }
}

TEST(PlaceTable, KeysNormalisedAndNamesComplete) {
    ASSERT_EQ(kPlaceCount, 47u);
    EXPECT_TRUE(std::is_sorted(std::begin(kPlaceKeys), std::end(kPlaceKeys)));
    for (std::size_t r = 0; r < kPlaceCount; ++r) {
        const auto key = kPlaceKeys[r];
        // Lookups lowercase the name first, so a key with a capital letter could never be found.
        EXPECT_EQ(lowerUtf8(key), key);
        // A key is the two-letter country code, a bar and the place name, as in "de|hesse".
        EXPECT_EQ(key.find('|'), 2u) << key;
        for (std::size_t l = 0; l < kLangCount; ++l) EXPECT_FALSE(kPlaceNames[r][l].empty()) << key << "/" << kLangCodes[l];
    }
}

TEST(TranslationTable, PerfectHashFindsEveryKeyAtItsRow) {
    // A perfect hash can send an unknown string to an occupied slot, so the lookup must also
    // compare the key. The misses that follow try a shortened key, a lengthened one, a capital
    // letter and a key of the plural table.
    for (std::size_t r = 0; r < kTrKeyCount; ++r) EXPECT_EQ(qx::i18n::trKeyRow(kTrKeys[r]), static_cast<int>(r)) << kTrKeys[r];
    for (const char* miss : {"", "nav_connec", "nav_connectx", "Nav_connect", "locations_count"})
        EXPECT_EQ(qx::i18n::trKeyRow(miss), -1) << miss;
}

TEST(PlaceTable, NoListedPlaceIsHidden) {
    // A country name that equals a listed place (in any language) would silently hide that place.
    for (auto key : kPlaceKeys) {
        const auto bar = key.find('|');
        // The empty last argument means that only the country names in the table can hide the
        // place.
        EXPECT_FALSE(qx::detail::placeHidden(key.substr(0, bar), key.substr(bar + 1), {})) << key;
    }
}

TEST(TranslationTable, QuotedNamesMatchTheirLanguage) {
    const auto row = [](std::string_view key) {
        for (std::size_t r = 0; r < kTrKeyCount; ++r)
            if (kTrKeys[r] == key) return r;
        // ADD_FAILURE() marks the test as failed but does not leave the lambda. Returning row 0
        // keeps the index valid, so the remaining checks can run.
        ADD_FAILURE() << key;
        return std::size_t{0};
    };
    const auto resend = row("resend_otp");
    for (std::size_t l = 0; l < kLangCount; ++l) {
        // The code messages name the resend button as that language labels it.
        const std::string quoted = "\"" + std::string(kTrRows[resend][l]) + "\"";
        for (auto key : {"otp_expired", "otp_used"})
            EXPECT_NE(kTrRows[row(key)][l].find(quoted), std::string_view::npos) << key << "/" << kLangCodes[l];
        // The quotes belong to the pattern: a translation that keeps {name} but uses other
        // quotation marks fails.
        EXPECT_NE(kTrRows[row("delete_device_body")][l].find("\"{name}\""), std::string_view::npos) << kLangCodes[l];
    }
}
