#include "app/design/QX.h"

#include "app/design/Fonts.h"

#include "app/core/i18n/Languages.h"
#include "app/core/tv/TvFocusable.h"

#include <QApplication>
#include <QStyleFactory>

#include <cmath>

namespace qx {

QColor QX::withOpacity(QRgb argb, double opacity) {
    QColor c = QColor::fromRgba(argb);
    c.setAlpha(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)));
    return c;
}

QString QX::fontFamily() { return designFonts().textFamily; }

QFont QX::font(double px, int weight) {
    QFont f(fontFamily());
    // Every script of the 23 languages from a named family, not from whatever the system falls back to.
    f.setFamilies(textFamilies(gLang()));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    if (std::abs(px - std::round(px)) > 0.01) f.setPointSizeF(px * 0.75);  // fractional sizes (10.5, 13.5 px)
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

const QXTheme& QX::theme() {
    static const QXTheme t = [] {
        QXTheme th;
        QPalette p;
        const QColor bg = color(background), surf = color(surface), fg = color(text), mute = color(muted);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Window, bg);
            p.setColor(group, QPalette::WindowText, fg);
            p.setColor(group, QPalette::Base, surf);
            p.setColor(group, QPalette::AlternateBase, bg);
            p.setColor(group, QPalette::Text, fg);
            p.setColor(group, QPalette::Button, surf);
            p.setColor(group, QPalette::ButtonText, fg);
            p.setColor(group, QPalette::BrightText, color(onAccent));
            p.setColor(group, QPalette::Highlight, color(accent));
            p.setColor(group, QPalette::HighlightedText, color(onAccent));
            p.setColor(group, QPalette::Link, color(accent));
            p.setColor(group, QPalette::PlaceholderText, mute);
            p.setColor(group, QPalette::ToolTipBase, surf);
            p.setColor(group, QPalette::ToolTipText, fg);
            p.setColor(group, QPalette::Mid, color(hairline));
        }
        p.setColor(QPalette::Disabled, QPalette::Text, mute);
        p.setColor(QPalette::Disabled, QPalette::WindowText, mute);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, mute);
        th.palette = p;
        th.font = font(14);
        th.splash = withOpacity(accent, 0.12);
        th.styleSheet = QStringLiteral(
            "QToolTip { color: #EAF1FF; background: #0C1426; border: 1px solid rgba(255,255,255,26); }"
            "QScrollArea { background: transparent; border: none; }"
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
            "QScrollBar::handle:vertical { background: rgba(255,255,255,38); border-radius: 4px; min-height: 24px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
        return th;
    }();
    return t;
}

void QX::installTheme(QApplication& app) {
    const QXTheme& t = theme();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(t.palette);
    app.setFont(t.font);
    app.setStyleSheet(t.styleSheet);
    TvFocusable::setSplashColor(t.splash);
}

}  // namespace qx
