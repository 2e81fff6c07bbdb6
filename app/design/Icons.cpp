#include "app/design/Icons.h"

#include "app/design/Fonts.h"
#include "app/design/QX.h"

#include <QFont>
#include <QPainter>

#include <cmath>

namespace qx {

namespace {

struct IconDef {
    char32_t cp;
    const char16_t* fallback;
};

IconDef def(QXIcon icon) {
    switch (icon) {
        case QXIcon::checkCircle: return {0xe86c, u"\u2714"};
        case QXIcon::error: return {0xe000, u"!"};
        case QXIcon::info: return {0xe88e, u"i"};
        case QXIcon::download: return {0xf090, u"\u2193"};
        case QXIcon::warning: return {0xe002, u"\u26A0"};
        case QXIcon::power: return {0xe8ac, u"\u23FB"};
        case QXIcon::refresh: return {0xe5d5, u"\u21BB"};
        case QXIcon::chevronRight: return {0xe5cc, u"\u203A"};
        case QXIcon::chevronLeft: return {0xe5cb, u"\u2039"};
        case QXIcon::arrowBack: return {0xe5c4, u"\u2190"};
        case QXIcon::serverRack: return {0xe875, u"\u2630"};
        case QXIcon::person: return {0xe7fd, u"\u263A"};
        case QXIcon::globeSearch: return {0xe2db, u"\u2295"};
        case QXIcon::globe: return {0xe80b, u"\u25CE"};
        case QXIcon::close: return {0xe5cd, u"\u2715"};
        case QXIcon::search: return {0xe8b6, u"\u2315"};
        case QXIcon::star: return {0xe838, u"\u2605"};
        case QXIcon::starBorder: return {0xe83a, u"\u2606"};
        case QXIcon::devices: return {0xe1b1, u"\u25A3"};
        case QXIcon::language: return {0xe894, u"\u25CE"};
        case QXIcon::shield: return {0xe9e0, u"\u25C6"};
        case QXIcon::logout: return {0xe9ba, u"\u21E5"};
        case QXIcon::deleteIcon: return {0xe872, u"\u2716"};
        case QXIcon::bolt: return {0xea0b, u"\u26A1"};
        case QXIcon::gamepad: return {0xea28, u"\u25C9"};
        case QXIcon::apps: return {0xe5c3, u"\u25A6"};
        case QXIcon::lock: return {0xe897, u"\u25A0"};
        case QXIcon::qrCode: return {0xe00a, u"\u25A9"};
        case QXIcon::mail: return {0xe158, u"\u2709"};
        case QXIcon::copy: return {0xe14d, u"\u2750"};
        case QXIcon::expandMore: return {0xe5cf, u"\u02C5"};
        case QXIcon::expandLess: return {0xe5ce, u"\u02C4"};
        case QXIcon::settings: return {0xe8b8, u"\u2699"};
        case QXIcon::add: return {0xe145, u"+"};
        case QXIcon::remove: return {0xe15b, u"\u2212"};
        case QXIcon::check: return {0xe5ca, u"\u2713"};
        case QXIcon::wifiOff: return {0xe648, u"\u2298"};
        case QXIcon::wifi: return {0xe63e, u"\u25E0"};
        case QXIcon::locationOn: return {0xe0c8, u"\u25CF"};
        case QXIcon::history: return {0xe889, u"\u21BA"};
        case QXIcon::favorite: return {0xe87d, u"\u2665"};
        case QXIcon::favoriteBorder: return {0xe87e, u"\u2661"};
        case QXIcon::openInNew: return {0xe89e, u"\u2197"};
        case QXIcon::description: return {0xe873, u"\u2263"};
        case QXIcon::privacy: return {0xf0dc, u"\u25C6"};
        case QXIcon::speed: return {0xe9e4, u"\u25D4"};
        case QXIcon::arrowForward: return {0xe5c8, u"\u2192"};
        case QXIcon::moreVert: return {0xe5d4, u"\u22EE"};
        case QXIcon::home: return {0xe88a, u"\u2302"};
        case QXIcon::movie: return {0xe02c, u"\u25B6"};
        case QXIcon::image: return {0xe3f4, u"\u25A7"};
        case QXIcon::audio: return {0xe3a1, u"\u266A"};
        case QXIcon::archive: return {0xeb2c, u"\u25A4"};
        case QXIcon::pdf: return {0xe415, u"\u25A5"};
        case QXIcon::android: return {0xe859, u"\u25C8"};
        case QXIcon::file: return {0xe24d, u"\u25AF"};
        case QXIcon::hourglass: return {0xe88b, u"\u231B"};
        case QXIcon::minimize: return {0xe931, u"\u2013"};
        case QXIcon::maximize: return {0xe3c6, u"\u25A1"};
        case QXIcon::restore: return {0xe3e0, u"\u2750"};
        case QXIcon::stop: return {0xe047, u"\u25A0"};
        case QXIcon::lightbulb: return {0xe0f0, u"\u2600"};
        case QXIcon::vpnKey: return {0xe0da, u"\u26BF"};
        case QXIcon::downloadDone: return {0xf091, u"\u2713"};
        case QXIcon::link: return {0xe157, u"\u221E"};
        case QXIcon::code: return {0xe86f, u"<>"};
        case QXIcon::edit: return {0xe3c9, u"\u270E"};
        case QXIcon::dialpad: return {0xe0bc, u"#"};
        case QXIcon::update: return {0xe923, u"\u21BB"};
        case QXIcon::autoAwesome: return {0xe65f, u"\u2728"};
        case QXIcon::shieldMoon: return {0xeaa9, u"\u25C6"};
        case QXIcon::verifiedUser: return {0xe8e8, u"\u2714"};
        case QXIcon::swap: return {0xe8d4, u"\u21C4"};
        case QXIcon::chip: return {0xe322, u"\u25A3"};
        case QXIcon::block: return {0xe14b, u"\u2298"};
        case QXIcon::phoneIphone: return {0xe325, u"\u25AF"};
        case QXIcon::phoneAndroid: return {0xe324, u"\u25AF"};
        case QXIcon::laptopBrowser: return {0xe31f, u"\u25AD"};
        case QXIcon::computer: return {0xe30a, u"\u25AD"};
        case QXIcon::devicesOther: return {0xe337, u"\u25A3"};
        case QXIcon::password: return {0xf042, u"*"};
    }
    return {0xe88e, u"?"};
}

}  // namespace

char32_t iconCodePoint(QXIcon icon) { return def(icon).cp; }
QString iconFallback(QXIcon icon) { return QString::fromUtf16(def(icon).fallback); }
bool haveIconFont() { return !designFonts().iconFamily.isEmpty(); }

void drawIcon(QPainter& p, const QRectF& box, QXIcon icon, const QColor& color, double px) {
    const DesignFonts& fonts = designFonts();
    QFont f;
    QString glyph;
    if (!fonts.iconFamily.isEmpty()) {
        f = QFont(fonts.iconFamily);
        const char32_t cp = iconCodePoint(icon);
        glyph = QString::fromUcs4(&cp, 1);
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    } else {
        f = QX::font(px * 0.8, QFont::Bold);
        glyph = iconFallback(icon);
    }
    f.setHintingPreference(QFont::PreferNoHinting);
    p.save();
    p.setFont(f);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, glyph);
    p.restore();
}

QPixmap iconPixmap(QXIcon icon, const QColor& color, double px, double dpr) {
    const int side = static_cast<int>(std::ceil(px * dpr));
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawIcon(p, QRectF(0, 0, px, px), icon, color, px);
    return pm;
}

}  // namespace qx
