#pragma once
// The kit's icons: glyphs of the Material icon font, or a plain symbol of the text
// font when that font is not installed. Add an icon by its code point in the font.
#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace qx {

enum class QXIcon {
    wifi, checkCircle, error, info, download, warning, power, refresh, chevronRight, chevronLeft, arrowBack,
    serverRack, person, globeSearch, globe, close, search, star, starBorder, devices, language, shield,
    logout, deleteIcon, bolt, gamepad, apps, lock, qrCode, mail, copy, expandMore, expandLess, settings,
    add, remove, check, wifiOff, locationOn, history, favorite, favoriteBorder, openInNew, description,
    privacy, speed, edit, dialpad, update,
    // The in-app browser's marks.
    arrowForward, moreVert, home, movie, image, audio, archive, pdf, android, file, hourglass, minimize,
    maximize, restore, stop, lightbulb, vpnKey, downloadDone, link, code,
    // The account pages' marks.
    autoAwesome, shieldMoon, verifiedUser, swap, chip, block, phoneIphone, phoneAndroid, laptopBrowser,
    computer, devicesOther, password,
};

// The code point of icon in the Material icon font.
char32_t iconCodePoint(QXIcon icon);
// The symbol drawn in the text font when the icon font is missing.
QString iconFallback(QXIcon icon);
// Whether the icon font is there (else the fallbacks are drawn).
bool haveIconFont();

// Draws icon centred in box at px pixels.
void drawIcon(QPainter& p, const QRectF& box, QXIcon icon, const QColor& color, double px);
// The icon as a square pixmap of px logical pixels at the given device pixel ratio.
QPixmap iconPixmap(QXIcon icon, const QColor& color, double px, double dpr = 1.0);

}  // namespace qx
