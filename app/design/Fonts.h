#pragma once
// The fonts of the design kit, loaded once per process: the BeVietnamPro text
// weights compiled into the library, the Material icon font and the colour emoji
// font found on the system at run time. Absent icon or emoji fonts are reported
// once and replaced by plain-symbol fallbacks.
#include <QString>
#include <QStringList>

namespace qx {

struct DesignFonts {
    QString textFamily;    // "BeVietnamPro", or the system family when the embedded fonts failed
    QString iconFamily;    // empty when no icon font was found
    QString emojiFamily;   // empty when no colour emoji font was found
    QStringList problems;  // one line per missing font (also printed once)
};

// Loads everything at the first call; later calls return the same result.
const DesignFonts& designFonts();

// Where the icon and emoji fonts are looked for, in order (an environment
// override first: QX_ICON_FONT / QX_EMOJI_FONT naming a file).
QStringList iconFontCandidates();
QStringList emojiFontCandidates();

}  // namespace qx
