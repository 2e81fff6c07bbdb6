/*
 * Checks the choice of plural category by language and number, and the finished texts built from
 * it. pluralCategory() takes the language as an argument, while trN() and trNForm() use the global
 * one, which LangGuard sets and restores. trNForm() stops at the chosen template, and trN() also
 * fills in the number.
 */
#include <gtest/gtest.h>

#include <climits>

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Plural.h"
#include "LangGuard.h"

using namespace qx;

TEST(PluralCategory, RulesOfEveryFamily) {
    struct Case {
        const char* lang;
        long long n;
        const char* want;
    };
    // The sign is ignored, so -21 counts as 21. Many rules look at the last digits: Russian 21 is
    // one, but 111 ends in 11 and is many. Romanian 119 is few and 120 is other, and Arabic 103 is
    // few while 102 is other. Unknown languages have only other.
    const Case cases[] = {
        // one for exactly 1
        {"en", 1, "one"}, {"en", 0, "other"}, {"en", 2, "other"}, {"en", 11, "other"}, {"en", 21, "other"},
        {"en", -1, "one"}, {"de", 1, "one"}, {"it", 5, "other"}, {"es", 101, "other"}, {"ur", 1, "one"},
        {"az", 0, "other"},
        // one for 0 and 1
        {"fr", 0, "one"}, {"fr", 1, "one"}, {"fr", 2, "other"}, {"pt", 0, "one"}, {"hi", 1, "one"},
        {"bn", 5, "other"}, {"fa", -1, "one"}, {"fa", 11, "other"},
        // Slavic
        {"ru", 1, "one"}, {"ru", 21, "one"}, {"ru", 101, "one"}, {"ru", 11, "many"}, {"ru", 111, "many"},
        {"ru", 2, "few"}, {"ru", 22, "few"}, {"ru", 12, "many"}, {"ru", 14, "many"}, {"ru", 5, "many"},
        {"ru", 25, "many"}, {"ru", 0, "many"}, {"ru", -21, "one"}, {"uk", 3, "few"}, {"uk", 11, "many"},
        // Romanian
        {"ro", 1, "one"}, {"ro", 0, "few"}, {"ro", 2, "few"}, {"ro", 19, "few"}, {"ro", 20, "other"},
        {"ro", 101, "few"}, {"ro", 119, "few"}, {"ro", 120, "other"}, {"ro", -5, "few"}, {"ro", 100, "other"},
        // Arabic
        {"ar", 0, "zero"}, {"ar", 1, "one"}, {"ar", 2, "two"}, {"ar", 3, "few"}, {"ar", 10, "few"},
        {"ar", 11, "many"}, {"ar", 99, "many"}, {"ar", 100, "other"}, {"ar", 101, "other"}, {"ar", 102, "other"},
        {"ar", 103, "few"}, {"ar", 111, "many"}, {"ar", -2, "two"},
        // no plural distinction
        {"vi", 1, "other"}, {"zh", 1, "other"}, {"ja", 0, "other"}, {"ko", 2, "other"}, {"id", 1, "other"},
        {"th", 1, "other"}, {"lo", 1, "other"}, {"my", 1, "other"}, {"xx", 1, "other"}, {"", 1, "other"},
    };
    for (const auto& c : cases) EXPECT_EQ(pluralCategory(c.lang, c.n), c.want) << c.lang << " " << c.n;
    // The positive counterpart of LLONG_MIN does not fit in a long long, so a plain negation would
    // be undefined.
    EXPECT_EQ(pluralCategory("en", LLONG_MIN), "other");  // magnitude taken without overflow
    EXPECT_EQ(pluralCategory("ru", LLONG_MIN), "many");   // ...808: m10 = 8
}

TEST(TrN, TextsOfTheCurrentLanguage) {
    struct Case {
        const char* lang;
        long long n;
        const char* want;
    };
    // The form follows the magnitude but the text keeps the sign, hence "-1 location". The Arabic
    // texts for 0, 1 and 2 say the amount in words and show no digit.
    const Case cases[] = {
        {"en", 1, "1 location"},      {"en", 5, "5 locations"},    {"en", 0, "0 locations"},
        {"en", -1, "-1 location"},    {"vi", 1, "1 vị trí"},        {"ru", 21, "21 локация"},
        {"ru", 22, "22 локации"},     {"ru", 25, "25 локаций"},     {"ru", 11, "11 локаций"},
        {"uk", 2, "2 локації"},       {"ro", 1, "1 locație"},       {"ro", 5, "5 locații"},
        {"ro", 20, "20 de locații"},  {"ar", 0, "لا توجد مواقع"},   {"ar", 1, "موقع واحد"},
        {"ar", 2, "موقعان"},          {"ar", 5, "5 مواقع"},         {"ar", 11, "11 موقعًا"},
        {"ar", 102, "102 موقع"},      {"fr", 0, "0 emplacement"},   {"fr", 2, "2 emplacements"},
        {"ja", 3, "3か所"},           {"ur", 2, "2 مقامات"},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so every case starts from the same saved language.
        LangGuard g(c.lang);
        EXPECT_EQ(trN("locations_count", c.n), c.want) << c.lang << " " << c.n;
    }
}

TEST(TrN, MissingKeyShowsTheKey) {
    EXPECT_EQ(trN("no_such_plural", 3), "no_such_plural");
    EXPECT_EQ(trNForm("no_such_plural", 3), "no_such_plural");
    LangGuard g("en");
    // The placeholder is still in the text, which lets callers take the form without building a
    // new string.
    EXPECT_EQ(trNForm("locations_count", 3), "{n} locations");
}
