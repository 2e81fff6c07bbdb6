/*
 * Checks how a system locale name is reduced to a supported language code, and that deviceLang()
 * takes its name from a replaceable source. That source is global state, so the second test puts
 * the system's own back before it ends.
 */
#include <gtest/gtest.h>

#include "app/core/i18n/DeviceLang.h"

using namespace qx;

TEST(DeviceLang, LocaleNamesMapToOneOfTheLanguages) {
    struct Case {
        const char* locale;
        const char* want;
    };
    // Separator, letter case, script, region and encoding do not matter. The old codes in and mo
    // come out as id and ro, and unsupported or empty names give en.
    const Case cases[] = {
        {"sv_SE", "en"},   {"sv-SE", "en"},  {"id-ID", "id"},    {"in_ID", "id"},  {"in", "id"},
        {"mo-MD", "ro"},   {"ro_RO", "ro"},  {"vi_VN", "vi"},    {"VI-vn", "vi"},  {"zh-Hans-CN", "zh"},
        {"zh_TW", "zh"},   {"pt-BR", "pt"},  {"pt_PT", "pt"},    {"ar-SA", "ar"},  {"fa_IR", "fa"},
        {"ur-PK", "ur"},   {"uk_UA", "uk"},  {"az-Latn-AZ", "az"}, {"my_MM", "my"}, {"lo-LA", "lo"},
        {"en_US.UTF-8", "en"}, {"de_DE@euro", "de"}, {"C", "en"}, {"", "en"},   {"fil-PH", "en"},
        {"iw-IL", "en"},   {"-", "en"},      {"ja", "ja"},
    };
    for (const auto& c : cases) EXPECT_EQ(langOfLocaleName(c.locale), c.want) << c.locale;
}

TEST(DeviceLang, ReadsTheInjectedSource) {
    setLocaleNameSource([] { return std::string("in_ID"); });
    EXPECT_EQ(deviceLang(), "id");
    setLocaleNameSource([] { return std::string("sv_SE"); });
    EXPECT_EQ(deviceLang(), "en");
    setLocaleNameSource({});
    const auto lang = deviceLang();  // the real system: always one of the 23
    EXPECT_EQ(lang, langOfLocaleName(systemLocaleName()));
    EXPECT_EQ(lang.size(), 2u);
}
