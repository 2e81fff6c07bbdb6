#pragma once
// The fonts of the design kit, loaded once per process: the BeVietnamPro text
// weights compiled into the library, the Material icon font and the colour emoji
// font found on the system at run time, and for every script of the 23
// languages that BeVietnamPro lacks an explicit fallback family (the system's
// own font on Windows, Debian's Noto elsewhere). Absent fonts are reported once;
// icons then become plain symbols.
#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

namespace qx {

// One script of the 23 languages and the families that can draw it, best first: the
// Windows system font, then the Debian Noto family.
struct ScriptFonts {
    const char* script;
    QStringList families;
};
// Latin and Cyrillic beyond BeVietnamPro, Simplified Chinese, Japanese, Korean, Devanagari,
// Bengali, Thai, Lao, Myanmar, Arabic.
const std::vector<ScriptFonts>& scriptFontTable();

struct DesignFonts {
    QString textFamily;    // "BeVietnamPro", or the system family when the embedded fonts failed
    QString iconFamily;    // empty when no icon font was found
    QString emojiFamily;   // empty when no colour emoji font was found
    // The installed family of each script of scriptFontTable() in table order (empty: none installed).
    QStringList scriptFamilies;
    QStringList problems;  // one line per missing font (also printed once)
};

// Loads everything at the first call; later calls return the same result.
const DesignFonts& designFonts();

// The families every text font carries, in the order Qt tries them for a character: the
// text family, the emoji family, then the script fallbacks. The Han ideographs of lang
// ("zh", "ja", "ko") come from that language's own family first.
const QStringList& textFamilies(std::string_view lang);

// Where the icon and emoji fonts are looked for, in order (an environment
// override first: QX_ICON_FONT / QX_EMOJI_FONT naming a file).
QStringList iconFontCandidates();
QStringList emojiFontCandidates();

}  // namespace qx
