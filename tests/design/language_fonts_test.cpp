// Every one of the 23 languages is readable: each character of every text the
// program has in a language (its translations, country and place names, plural
// forms and its native name) is drawn by a family of the kit's explicit list for
// that language, not by whatever the system falls back to. Needs the fonts that
// scripts/setup installs.
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/data/TableData.h"
#include "app/design/Fonts.h"
#include "app/design/QX.h"
#include "app/features/account/LanguageTable.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QResource>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qx::i18n::data;

// Characters no font needs to draw: controls, spaces, joiners, direction marks, variation selectors.
bool needsNoGlyph(char32_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    const QChar::Category cat = QChar::category(c);
    if (cat == QChar::Separator_Space || cat == QChar::Other_Format || cat == QChar::Other_Control) return true;
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

std::vector<std::string_view> textsOf(std::size_t lang) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < kTrKeyCount; ++i) out.push_back(kTrRows[i][lang]);
    for (std::size_t i = 0; i < kCountryCount; ++i) out.push_back(kCountryNames[i][lang]);
    for (std::size_t i = 0; i < kPlaceCount; ++i) out.push_back(kPlaceNames[i][lang]);
    for (std::size_t i = 0; i < kPluralKeyCount; ++i)
        for (std::string_view form : kPluralRows[i].langs[lang].forms) out.push_back(form);
    out.push_back(qx::kLanguageRows[lang].nativeName);
    return out;
}

// The loaded font of one family (none when that family is not installed).
const QRawFont* rawFont(const QString& family) {
    static std::map<QString, QRawFont> cache;
    auto it = cache.find(family);
    if (it == cache.end()) {
        QFont f(family);
        f.setPixelSize(14);
        it = cache.emplace(family, QRawFont::fromFont(f)).first;
    }
    const QRawFont& raw = it->second;
    return raw.isValid() && raw.familyName().compare(family, Qt::CaseInsensitive) == 0 ? &raw : nullptr;
}

TEST(LanguageFonts, EveryScriptOfTheTableHasAnInstalledFamily) {
    const qx::DesignFonts& fonts = qx::designFonts();
    ASSERT_EQ(fonts.scriptFamilies.size(), static_cast<int>(qx::scriptFontTable().size()));
    for (std::size_t i = 0; i < qx::scriptFontTable().size(); ++i)
        EXPECT_FALSE(fonts.scriptFamilies[static_cast<int>(i)].isEmpty()) << qx::scriptFontTable()[i].script;
    EXPECT_FALSE(fonts.emojiFamily.isEmpty());
}

TEST(LanguageFonts, EveryCharacterOfEveryLanguageIsInTheKitsOwnList) {
    ASSERT_EQ(qx::kLangCount, kLangCount);
    for (std::size_t lang = 0; lang < kLangCount; ++lang) {
        const std::string_view code = qx::kLangCodes[lang];
        const QStringList& families = qx::textFamilies(code);
        std::set<char32_t> missing;
        std::string example;
        for (std::string_view text : textsOf(lang)) {
            const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            for (char32_t c : q.toUcs4()) {
                if (needsNoGlyph(c) || missing.count(c)) continue;
                bool drawn = false;
                for (const QString& fam : families) {
                    const QRawFont* raw = rawFont(fam);
                    if (raw && raw->supportsCharacter(c)) {
                        drawn = true;
                        break;
                    }
                }
                if (!drawn) {
                    missing.insert(c);
                    if (example.empty()) example = std::string(text);
                }
            }
        }
        std::string list;
        for (char32_t c : missing) list += " U+" + QString::number(c, 16).toUpper().toStdString();
        EXPECT_TRUE(missing.empty()) << code << ": no family of [" << families.join(", ").toStdString()
                                     << "] draws" << list << ", e.g. in \"" << example << "\"";
    }
}

TEST(LanguageFonts, TheTextFontCarriesTheListOfTheCurrentLanguage) {
    const std::string was(qx::gLang());
    qx::setGLang("ja");
    const QStringList ja = qx::QX::font(14).families();
    EXPECT_EQ(ja, qx::textFamilies("ja"));
    EXPECT_EQ(ja.value(0), qx::designFonts().textFamily);
    // Han ideographs of Japanese come from the Japanese family before the Chinese one.
    const int jp = ja.indexOf(qx::designFonts().scriptFamilies.value(2));
    const int sc = ja.indexOf(qx::designFonts().scriptFamilies.value(1));
    EXPECT_GE(jp, 0);
    EXPECT_LT(jp, sc);
    qx::setGLang("zh");
    const QStringList zh = qx::QX::font(14).families();
    EXPECT_LT(zh.indexOf(qx::designFonts().scriptFamilies.value(1)), zh.indexOf(qx::designFonts().scriptFamilies.value(2)));
    qx::setGLang(was);
}

}  // namespace

// The text fonts are read where they lie in the library: stored uncompressed,
// every weight registered under the one family.
TEST(LanguageFonts, TheCompiledInTextFontsAreUsedInPlace) {
    const qx::DesignFonts& fonts = qx::designFonts();
    EXPECT_TRUE(fonts.problems.filter(QStringLiteral("text font")).isEmpty()) << fonts.problems.join(u'\n').toStdString();
    for (const char* weight : {"Regular", "Medium", "SemiBold", "Bold", "ExtraBold"}) {
        const QResource res(QStringLiteral(":/qx/fonts/BeVietnamPro-%1.ttf").arg(QLatin1String(weight)));
        ASSERT_TRUE(res.isValid()) << weight;
        EXPECT_EQ(res.compressionAlgorithm(), QResource::NoCompression) << weight;
    }
    const QStringList styles = QFontDatabase::styles(fonts.textFamily);
    for (const char* style : {"Regular", "Medium", "SemiBold", "Bold", "ExtraBold"})
        EXPECT_TRUE(styles.contains(QLatin1String(style))) << style << " in " << styles.join(u',').toStdString();
}
