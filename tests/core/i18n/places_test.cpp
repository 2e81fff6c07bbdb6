/*
 * Checks the text folding and the country and place names built on it, up to the joined label
 * shown to the user. Codes and place names are trimmed and lowercased before the lookup, and a
 * place that only repeats its country is dropped. Most results depend on the global language, so
 * the tests set it through LangGuard, while the ...En functions give English whatever is set.
 */
#include <gtest/gtest.h>

#include "app/core/i18n/Places.h"
#include "app/core/i18n/TextFold.h"
#include "LangGuard.h"

using namespace qx;

TEST(TextFold, TrimAndLowerUnicode) {
    EXPECT_EQ(trimmed("  \t Hà Nội \n"), "Hà Nội");
    // The spaces here are the no-break space, the ideographic space and the thin space, which a
    // plain ASCII trim would leave in place.
    EXPECT_EQ(trimmed("\u00A0\u3000Île\u2009"), "Île");
    EXPECT_EQ(trimmed("   "), "");
    EXPECT_EQ(lowerUtf8("ÎLE-DE-FRANCE"), "île-de-france");
    EXPECT_EQ(lowerUtf8("SÃO PAULO"), "são paulo");
    EXPECT_EQ(lowerUtf8("ĐỨC"), "đức");
    EXPECT_EQ(lowerUtf8("УКРАЇНА"), "україна");
    EXPECT_EQ(lowerUtf8("AZƏRBAYCAN"), "azərbaycan");
    EXPECT_EQ(lowerUtf8("ΕΛΛΆΔΑ"), "ελλάδα");
    EXPECT_EQ(lowerUtf8("日本"), "日本");
    // 0xFF can never start a character and 0xC3 lacks its second byte, yet the letter before them
    // is still lowered.
    EXPECT_EQ(lowerUtf8("A\xFF\xC3"), "a\xFF\xC3");  // malformed bytes kept, no crash
    EXPECT_TRUE(equalsIgnoreCase("Hong Kong", "hONG kONG"));
}

TEST(Country, LocalizedWithFallbacks) {
    {
        // The block ends this guard before the English one starts, so each saves and restores the
        // starting language.
        LangGuard g("vi");
        EXPECT_EQ(localizedCountry("vn"), "Việt Nam");
        EXPECT_EQ(localizedCountry(" US "), "Hoa Kỳ");
    }
    LangGuard g("en");
    EXPECT_EQ(localizedCountry("hk"), "Hong Kong");
    EXPECT_EQ(localizedCountry("mo"), "Macao");
    EXPECT_EQ(localizedCountry("ps"), "Palestinian Territories");
    EXPECT_EQ(localizedCountry("GB"), "United Kingdom");
    EXPECT_EQ(localizedCountry("us"), "United States");
    EXPECT_EQ(localizedCountry("ac"), "Ascension Island");
    EXPECT_EQ(localizedCountry("cq"), "Sark");
    EXPECT_EQ(localizedCountry("zz", "Nowhere"), "Nowhere");
    EXPECT_EQ(localizedCountry("ZZ"), "ZZ");  // unknown, no fallback: the code as given
    EXPECT_EQ(localizedCountry("", ""), "");
    // Anything that is not a two-letter code goes to the fallback, even a real country name.
    EXPECT_EQ(localizedCountry("germany", "x"), "x");
    EXPECT_EQ(countryNameEn("de"), "Germany");
    EXPECT_EQ(countryNameEn("zz", "Fallback"), "Fallback");
    // Unlike localizedCountry(), which returns the code as given, an unknown code without a
    // fallback gives an empty string here.
    EXPECT_EQ(countryNameEn("zz"), "");
    // Stacked on the English guard. Destruction runs in reverse order, so this one restores en and
    // then g restores the language from before the test.
    LangGuard ja("ja");
    EXPECT_EQ(localizedCountry("jp"), "日本");
    EXPECT_EQ(countryNameEn("jp"), "Japan");
}

TEST(Place, LocalizedNames) {
    LangGuard g("en");
    struct Case {
        const char* code;
        const char* place;
        const char* want;
    };
    // The country code is part of the lookup: "  HESSE " under de is folded to hesse and finds
    // Frankfurt. A name without an entry comes back trimmed but in its own case, and a hidden one
    // comes back empty.
    const Case cases[] = {
        {"DE", "hesse", "Frankfurt"},
        {"de", "  HESSE ", "Frankfurt"},
        {"fr", "Île-de-France", "Île-de-France"},
        {"fr", "ÎLE-DE-FRANCE", "Île-de-France"},
        {"br", "São Paulo", "São Paulo"},
        {"br", "SÃO PAULO", "São Paulo"},
        {"us", "Chicago, Illinois", "Chicago"},
        {"no", "Norway", ""},            // hidden key
        {"sg", "North West", ""},        // hidden key
        {"hk", "Hong Kong SAR China", ""},
        {"mo", "MACAO", ""},
        {"de", "", ""},
        {"de", "   ", ""},
        {"de", "Berlin ", "Berlin"},     // not in the table: as sent, trimmed
        {"de", "münchen", "münchen"},    // own case kept
        {"sg", "Singapore", ""},         // the country's own name
        {"sg", "新加坡", ""},             // the country's name in another language
        {"ua", "Україна", ""},
        {"vn", "VIỆT NAM", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedPlace(c.code, c.place), c.want) << c.code << "|" << c.place;
    // The third argument is a country name to compare with, ignoring case. It matters for codes
    // such as xx, which have no country name of their own to match.
    EXPECT_EQ(localizedPlace("xx", "Somewhere", "somewhere"), "");  // equal to the country argument
    EXPECT_EQ(localizedPlace("xx", "Somewhere", "Elsewhere"), "Somewhere");
}

TEST(Place, FollowsTheLanguage) {
    {
        LangGuard g("vi");
        EXPECT_EQ(localizedPlace("vn", "Hanoi"), "Hà Nội");
        EXPECT_EQ(localizedPlace("gb", "london"), "Luân Đôn");
    }
    {
        LangGuard g("de");
        EXPECT_EQ(localizedPlace("it", "Lombardy"), "Mailand");
        EXPECT_EQ(placeNameEn("it", "Lombardy"), "Milan");
    }
    LangGuard g("ru");
    EXPECT_EQ(localizedPlace("ru", "Moscow"), "Москва");
    EXPECT_EQ(placeNameEn("RU", " moscow "), "Moscow");
    EXPECT_EQ(placeNameEn("de", "Berlin"), "Berlin");
    EXPECT_EQ(placeNameEn("no", "Norway"), "");
    // The current language is Russian, so the match shows that country names of other languages
    // are compared too.
    EXPECT_EQ(placeNameEn("de", "Deutschland"), "");  // German name of Germany: hidden
}

TEST(PlaceLabel, JoinsCountryAndPlace) {
    LangGuard g("en");
    struct Case {
        const char* code;
        const char* label;
        const char* place;
        const char* country;
        const char* want;
    };
    // The place is translated before it is compared with the label. Under de, hesse becomes
    // Frankfurt, equals the label FRANKFURT and is left out. Under xx it has no entry, so Hesse
    // stays and both parts are joined.
    const Case cases[] = {
        {"de", "Germany", "Hesse", "", "Germany · Frankfurt"},
        {"de", "Germany", "", "", "Germany"},                 // empty place
        {"no", "Norway", "Norway", "", "Norway"},             // hidden place
        {"sg", "Singapore", "North West", "", "Singapore"},
        {"de", "", "Hesse", "", "Frankfurt"},                 // empty label: the place
        {"de", "   ", "Hesse", "", "Frankfurt"},
        {"de", "", "", "", ""},
        {"xx", "Frankfurt", "Hesse", "", "Frankfurt · Hesse"},
        {"de", "FRANKFURT", "hesse", "", "FRANKFURT"},        // place equal to the label, ignoring case
        {"de", " Frankfurt ", "hesse", "", " Frankfurt "},    // the label itself, untrimmed
        {"xx", "Atlantis", "atlantis", "Atlantis", "Atlantis"},
        {"us", "United States", "New York", "", "United States · New York"},
    };
    for (const auto& c : cases) EXPECT_EQ(placeLabel(c.code, c.label, c.place, c.country), c.want) << c.label;
    LangGuard vi("vi");
    // The caller passes the country already localized, and placeLabel() translates only the place.
    // In the next check the English name Vietnam is dropped although the label reads Việt Nam.
    EXPECT_EQ(placeLabel("vn", localizedCountry("vn"), "Hanoi"), "Việt Nam · Hà Nội");
    EXPECT_EQ(placeLabel("vn", localizedCountry("vn"), "Vietnam"), "Việt Nam");
}
