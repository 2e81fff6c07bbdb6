#include "app/design/Fonts.h"

#include "platform/ports/SystemFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcessEnvironment>
#include <QResource>

#include <array>
#include <cstdio>

namespace qx {

namespace {

const char* const kTextFonts[] = {
    ":/qx/fonts/BeVietnamPro-Regular.ttf",  ":/qx/fonts/BeVietnamPro-Medium.ttf",
    ":/qx/fonts/BeVietnamPro-SemiBold.ttf", ":/qx/fonts/BeVietnamPro-Bold.ttf",
    ":/qx/fonts/BeVietnamPro-ExtraBold.ttf",
};

// The variable's file, then beside the program, then where the system keeps it.
QStringList candidates(const char* envName, const QString& fileName) {
    QStringList out;
    const QString env = qEnvironmentVariable(envName);
    if (!env.isEmpty()) out << env;
    if (QCoreApplication::instance()) {
        const QDir dir(QCoreApplication::applicationDirPath());
        out << dir.filePath(QStringLiteral("data/fonts/") + fileName) << dir.filePath(QStringLiteral("fonts/") + fileName);
    }
    for (const std::string& f : systemFontFiles(fileName.toStdString())) out << QString::fromStdString(f);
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

// The first installed family of the list, else empty.
QString installed(const QStringList& families, const QStringList& have) {
    for (const QString& f : families)
        if (have.contains(f, Qt::CaseInsensitive)) return f;
    return {};
}

// A compiled-in font stored uncompressed is handed over where it lies in the
// library (about 130 KiB each, never copied); any other is read as a file.
int addCompiledInFont(const QString& path) {
    const QResource res(path);
    if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression || res.size() <= 0)
        return QFontDatabase::addApplicationFont(path);
    return QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(res.data()), static_cast<qsizetype>(res.size())));
}

DesignFonts load() {
    DesignFonts f;
    for (const char* path : kTextFonts) {
        const int id = addCompiledInFont(QString::fromLatin1(path));
        const QStringList fams = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        if (fams.isEmpty()) f.problems << QStringLiteral("text font %1 did not load").arg(QString::fromLatin1(path));
        else if (f.textFamily.isEmpty()) f.textFamily = fams.first();
    }
    if (f.textFamily.isEmpty()) f.textFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();

    f.iconFamily = loadFirst(iconFontCandidates(), {QStringLiteral("Material Icons")});
    if (f.iconFamily.isEmpty())
        f.problems << QStringLiteral("icon font not found (install fonts-material-design-icons-iconfont or set "
                                     "QX_ICON_FONT); icons are drawn as plain symbols");
    QStringList emojiFamilies;
    for (const std::string& fam : systemEmojiFamilies()) emojiFamilies << QString::fromStdString(fam);
    f.emojiFamily = loadFirst(emojiFontCandidates(), emojiFamilies);
    if (f.emojiFamily.isEmpty())
        f.problems << QStringLiteral("colour emoji font not found (install fonts-noto-color-emoji or set "
                                     "QX_EMOJI_FONT); emoji use the system fallback");
    const QStringList have = QFontDatabase::families();
    for (const ScriptFonts& sf : scriptFontTable()) {
        f.scriptFamilies << installed(sf.families, have);
        if (f.scriptFamilies.back().isEmpty())
            f.problems << QStringLiteral("no font for %1 (install fonts-noto-core and fonts-noto-cjk, or one of: %2)")
                              .arg(QString::fromLatin1(sf.script), sf.families.join(QStringLiteral(", ")));
    }
    for (const QString& p : f.problems) std::fprintf(stderr, "QXFONT %s\n", p.toLocal8Bit().constData());
    return f;
}

constexpr int kHanZh = 1, kHanJa = 2, kHanKo = 3;  // rows of the table

}  // namespace

const std::vector<ScriptFonts>& scriptFontTable() {
    static const std::vector<ScriptFonts> table = {
        {"Latin and Cyrillic", {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans")}},
        {"Simplified Chinese", {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                                QStringLiteral("Noto Sans CJK SC")}},
        {"Japanese", {QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"), QStringLiteral("Noto Sans CJK JP")}},
        {"Korean", {QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR")}},
        {"Devanagari", {QStringLiteral("Nirmala UI"), QStringLiteral("Noto Sans Devanagari")}},
        {"Bengali", {QStringLiteral("Nirmala UI"), QStringLiteral("Noto Sans Bengali")}},
        {"Thai", {QStringLiteral("Leelawadee UI"), QStringLiteral("Noto Sans Thai")}},
        {"Lao", {QStringLiteral("Leelawadee UI"), QStringLiteral("Lao UI"), QStringLiteral("Noto Sans Lao")}},
        {"Myanmar", {QStringLiteral("Myanmar Text"), QStringLiteral("Noto Sans Myanmar")}},
        {"Arabic", {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans Arabic")}},
    };
    return table;
}

const QStringList& textFamilies(std::string_view lang) {
    static const auto lists = [] {
        const DesignFonts& f = designFonts();
        // Han first from the language's own family: the same ideograph is drawn differently in each.
        auto build = [&f](int hanFirst) {
            QStringList out{f.textFamily};
            if (!f.emojiFamily.isEmpty()) out << f.emojiFamily;
            auto add = [&out](const QString& fam) {
                if (!fam.isEmpty() && !out.contains(fam)) out << fam;
            };
            add(f.scriptFamilies.value(0));
            add(f.scriptFamilies.value(hanFirst));
            for (const QString& fam : f.scriptFamilies) add(fam);
            return out;
        };
        return std::array<QStringList, 3>{build(kHanZh), build(kHanJa), build(kHanKo)};
    }();
    return lang == "ja" ? lists[1] : lang == "ko" ? lists[2] : lists[0];
}

QStringList iconFontCandidates() { return candidates("QX_ICON_FONT", QStringLiteral("MaterialIcons-Regular.ttf")); }

QStringList emojiFontCandidates() { return candidates("QX_EMOJI_FONT", QStringLiteral("NotoColorEmoji.ttf")); }

const DesignFonts& designFonts() {
    static const DesignFonts fonts = load();
    return fonts;
}

}  // namespace qx
