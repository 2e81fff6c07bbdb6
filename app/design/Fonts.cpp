#include "app/design/Fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcessEnvironment>

#include <cstdio>

namespace qx {

namespace {

const char* const kTextFonts[] = {
    ":/qx/fonts/BeVietnamPro-Regular.ttf",  ":/qx/fonts/BeVietnamPro-Medium.ttf",
    ":/qx/fonts/BeVietnamPro-SemiBold.ttf", ":/qx/fonts/BeVietnamPro-Bold.ttf",
    ":/qx/fonts/BeVietnamPro-ExtraBold.ttf",
};

QStringList candidates(const char* envName, const QString& fileName, const QStringList& systemFiles) {
    QStringList out;
    const QString env = qEnvironmentVariable(envName);
    if (!env.isEmpty()) out << env;
    if (QCoreApplication::instance()) {
        const QDir dir(QCoreApplication::applicationDirPath());
        out << dir.filePath(QStringLiteral("data/fonts/") + fileName) << dir.filePath(QStringLiteral("fonts/") + fileName);
    }
    out << systemFiles;
    return out;
}

// The family of the first candidate file that loads, else an installed family of that name.
QString loadFirst(const QStringList& files, const QStringList& installedFamilies) {
    for (const QString& f : files) {
        if (!QFileInfo::exists(f)) continue;
        const int id = QFontDatabase::addApplicationFont(f);
        const QStringList fams = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        if (!fams.isEmpty()) return fams.first();
    }
    const QStringList have = QFontDatabase::families();
    for (const QString& fam : installedFamilies)
        if (have.contains(fam, Qt::CaseInsensitive)) return fam;
    return {};
}

DesignFonts load() {
    DesignFonts f;
    for (const char* path : kTextFonts) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        const QStringList fams = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        if (fams.isEmpty()) f.problems << QStringLiteral("text font %1 did not load").arg(QString::fromLatin1(path));
        else if (f.textFamily.isEmpty()) f.textFamily = fams.first();
    }
    if (f.textFamily.isEmpty()) f.textFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();

    f.iconFamily = loadFirst(iconFontCandidates(), {QStringLiteral("Material Icons")});
    if (f.iconFamily.isEmpty())
        f.problems << QStringLiteral("icon font not found (install fonts-material-design-icons-iconfont or set "
                                     "QX_ICON_FONT); icons are drawn as plain symbols");
    f.emojiFamily = loadFirst(emojiFontCandidates(), {QStringLiteral("Noto Color Emoji"),
                                                      QStringLiteral("Segoe UI Emoji"),
                                                      QStringLiteral("Apple Color Emoji")});
    if (f.emojiFamily.isEmpty())
        f.problems << QStringLiteral("colour emoji font not found (install fonts-noto-color-emoji or set "
                                     "QX_EMOJI_FONT); emoji use the system fallback");
    for (const QString& p : f.problems) std::fprintf(stderr, "QXFONT %s\n", p.toLocal8Bit().constData());
    return f;
}

}  // namespace

QStringList iconFontCandidates() {
    return candidates("QX_ICON_FONT", QStringLiteral("MaterialIcons-Regular.ttf"),
                      {QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                                      "MaterialIcons-Regular.ttf")});
}

QStringList emojiFontCandidates() {
    return candidates("QX_EMOJI_FONT", QStringLiteral("NotoColorEmoji.ttf"),
                      {QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")});
}

const DesignFonts& designFonts() {
    static const DesignFonts fonts = load();
    return fonts;
}

}  // namespace qx
