#pragma once
// The design tokens every screen draws with, and QX::theme, the application's
// dark theme (palette, BeVietnamPro font, stylesheet basics). Colours are ARGB.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace qx {

struct QXTheme {
    QPalette palette;
    QFont font;         // BeVietnamPro (or the fallback family), 14 px
    QColor splash;      // tap highlight: accent at 12 %
    QString styleSheet; // the few widget rules a palette cannot express
};

class QX {
public:
    QX() = delete;

    static constexpr QRgb accent = 0xFF27C2A8;
    static constexpr QRgb accentDark = 0xFF1C9B86;
    static constexpr QRgb warning = 0xFFFFD66B;
    static constexpr QRgb errorRed = 0xFFFF6B6B;
    static constexpr QRgb orange = 0xFFFF8F6B;
    static constexpr QRgb errorText = 0xFFE06A6A;
    static constexpr QRgb text = 0xFFEAF1FF;
    static constexpr QRgb muted = 0xFF8A98B3;
    static constexpr QRgb onAccent = 0xFF04231D;
    static constexpr QRgb surface = 0xFF0C1426;
    static constexpr QRgb background = 0xFF070D1A;
    static constexpr QRgb cardFill = 0x0DFFFFFF;
    static constexpr QRgb hairline = 0x1AFFFFFF;  // white at 10 %

    static QColor color(QRgb argb) { return QColor::fromRgba(argb); }
    // argb with its alpha replaced by opacity (0..1), rounded as the toolkit does.
    static QColor withOpacity(QRgb argb, double opacity);

    // The font family name of the text font; "BeVietnamPro" once the fonts are loaded.
    static QString fontFamily();
    // A text font of pixel size px and the given weight (Qt's 100..900 scale).
    static QFont font(double px, int weight = QFont::Normal);

    static const QXTheme& theme();
    // Loads the fonts (once) and installs the theme on the application.
    static void installTheme(QApplication& app);
};

}  // namespace qx
