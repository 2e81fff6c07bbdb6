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

void KeyboardFocus::in(const QFocusEvent& e) {
    if (e.reason() == Qt::ActiveWindowFocusReason) shown_ = whenInactive_;
    else shown_ = e.reason() == Qt::TabFocusReason || e.reason() == Qt::BacktabFocusReason ||
                  e.reason() == Qt::ShortcutFocusReason || e.reason() == Qt::OtherFocusReason;
}

void KeyboardFocus::out(const QFocusEvent& e) {
    whenInactive_ = e.reason() == Qt::ActiveWindowFocusReason && shown_;
    shown_ = false;
}

void FocusRing::focusIn(const QFocusEvent& e) {
    ring_.in(e);
    sync();
}

void FocusRing::focusOut(const QFocusEvent& e) {
    ring_.out(e);
    pressed_ = false;
    sync();
}

void FocusRing::sync() {
    setGeometry(parentWidget()->rect());
    setVisible(ring_.shown() || pressed_);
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
    if (ring_.shown()) {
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
