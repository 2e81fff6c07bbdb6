#include "app/core/tv/FocusRing.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace qx {

namespace {
constexpr QRgb kRing = 0xFF27C2A8;  // the accent
QColor& splash() {
    static QColor c = QColor(0x27, 0xC2, 0xA8, 31);  // the accent at 12 %, until the theme sets its own
    return c;
}
}  // namespace

void FocusRing::setSplashColor(QColor color) { splash() = color; }
QColor FocusRing::splashColor() { return splash(); }

FocusRing::FocusRing(QWidget* owner) : QWidget(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::setRadius(double r) {
    radius_ = r;
    update();
}

void FocusRing::setPressed(bool pressed) {
    pressed_ = pressed;
    sync();
}

void FocusRing::focusIn(const QFocusEvent& e) {
    // Coming back with its window keeps the ring it had; otherwise only keyboard-made focus shows it.
    if (e.reason() == Qt::ActiveWindowFocusReason) ring_ = ringWhenInactive_;
    else ring_ = e.reason() == Qt::TabFocusReason || e.reason() == Qt::BacktabFocusReason ||
                 e.reason() == Qt::ShortcutFocusReason || e.reason() == Qt::OtherFocusReason;
    sync();
}

void FocusRing::focusOut(const QFocusEvent& e) {
    ringWhenInactive_ = e.reason() == Qt::ActiveWindowFocusReason && ring_;
    ring_ = false;
    pressed_ = false;
    sync();
}

void FocusRing::sync() {
    setGeometry(parentWidget()->rect());
    setVisible(ring_ || pressed_);
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (pressed_) {
        p.setPen(Qt::NoPen);
        p.setBrush(splash());
        p.drawRoundedRect(box, radius_, radius_);
    }
    if (ring_) {
        p.setPen(QPen(QColor::fromRgba(kRing), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, radius_, radius_);
    }
}

bool isPressKey(const QKeyEvent& e) {
    if (e.isAutoRepeat()) return false;
    switch (e.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Select:
            return true;
        default:
            return false;
    }
}

}  // namespace qx
