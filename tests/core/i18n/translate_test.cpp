/*
 * Checks the global language setting, the lookup of a text in it, the fallback within a row and
 * the filling of placeholders. A text comes from the column of the current language, then from
 * English, and in the end the key itself is shown. The first test expects the start language, so
 * tests that change it must restore it.
 */
#include <gtest/gtest.h>

#include <array>

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "LangGuard.h"

using namespace qx;

TEST(Lang, StartsVietnameseAndRefusesUnknownCodes) {
    EXPECT_EQ(gLang(), "vi");
    EXPECT_FALSE(gIsRtl());
    // Restores vi at the end, which also undoes the plain setGLang() calls below.
    LangGuard g("fa");
    EXPECT_TRUE(gIsRtl());
    EXPECT_FALSE(setGLang("sv"));
    EXPECT_FALSE(setGLang(""));
    EXPECT_FALSE(setGLang("EN"));
    // The refused codes above left the language as it was.
    EXPECT_EQ(gLang(), "fa");
    for (auto code : {"ar", "ur"}) {
        ASSERT_TRUE(setGLang(code));
        EXPECT_TRUE(gIsRtl()) << code;
    }
    ASSERT_TRUE(setGLang("uk"));
    EXPECT_FALSE(gIsRtl());
}

TEST(Tr, MissingKeyShowsTheKey) {
    EXPECT_EQ(tr("no_such_key"), "no_such_key");
    EXPECT_EQ(tr(""), "");
    EXPECT_EQ(tr("NAV_CONNECT"), "NAV_CONNECT");  // keys are exact
    EXPECT_FALSE(hasTrKey("no_such_key"));
    EXPECT_TRUE(hasTrKey("err_conn_generic"));
}

TEST(Tr, TextOfTheCurrentLanguage) {
    {
        LangGuard g("en");
        EXPECT_EQ(tr("err_conn_generic"), "Could not connect. Please try again.");
        EXPECT_EQ(tr("tray_quit"), "Quit");
    }
    {
        LangGuard g("ja");
        // Differing from English shows that the Japanese text was found and not the fallback.
        EXPECT_NE(tr("err_conn_generic"), trIn("err_conn_generic", kEnglishIndex));
        EXPECT_EQ(tr("err_conn_generic"), trIn("err_conn_generic", langIndex("ja")));
    }
    EXPECT_EQ(tr("nav_connect"), trIn("nav_connect", 0));  // vi
    // Every key resolves to its own row in every language (the hash never confuses two keys).
    for (std::size_t l = 0; l < kLangCount; ++l) {
        LangGuard g(kLangCodes[l]);
        // Compares the addresses of the texts, not their content, so two keys landing on the same
        // row would be noticed.
        EXPECT_NE(tr("tray_connect").data(), tr("tray_disconnect").data());
    }
}

TEST(Tr, FallbackOfOneRow) {
    using detail::pickText;
    const std::array<std::string_view, 3> row = {"xin chào", "hello", ""};
    const std::array<std::string_view, 1> single = {"only"};
    struct Case {
        // A span allows rows of different lengths, including the empty one in the last case.
        std::span<const std::string_view> row;
        int lang;
        std::string_view want;
    };
    const Case cases[] = {
        {row, 0, "xin chào"},  // the language's own text
        {row, 1, "hello"},
        {row, 2, "hello"},     // empty entry -> English
        {row, 9, "hello"},     // beyond the row -> English
        {row, -1, "hello"},
        {single, 0, "only"},
        {single, 3, "key"},    // a one-entry row has no English column -> the key
        {{}, 0, "key"},
    };
    for (const auto& c : cases) EXPECT_EQ(pickText(c.row, c.lang, "key"), c.want) << c.lang;
    const std::array<std::string_view, 2> emptyEnglish = {"", ""};
    EXPECT_EQ(pickText(emptyEnglish, 0, "key"), "");  // English is taken even when empty
}

TEST(Tr, Placeholders) {
    LangGuard g("en");
    EXPECT_EQ(trWith("resend_in", "{s}", "120"), "Resend in 120s");
    EXPECT_EQ(trWith("qr_login_to", "{device}", "TV"), "Sign in to TV?");
    EXPECT_EQ(replaceAll("{n}+{n}", "{n}", "7"), "7+7");
    // An empty search text matches at every position, so it has to leave the input unchanged.
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}
