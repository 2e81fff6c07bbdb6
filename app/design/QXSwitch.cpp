#include "app/design/QXSwitch.h"

#include "app/design/Accessible.h"
#include "app/design/Icons.h"
#include "app/design/QX.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qx {

QXToggle::QXToggle(bool checked, Changed onChanged, QWidget* parent)
    : QWidget(parent), checked_(checked), onChanged_(std::move(onChanged)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QXToggle::setChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    update();
    announceChecked(this, on);
}

void QXToggle::toggle() {
    if (!isEnabled()) return;
    checked_ = !checked_;
    update();
    announceChecked(this, checked_);
    if (onChanged_) onChanged_(checked_);
}

void QXToggle::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) toggle();
    e->accept();
}

void QXToggle::keyPressEvent(QKeyEvent* e) {
    if (isPressKey(*e)) {
        toggle();
        return;
    }
    QWidget::keyPressEvent(e);
}

void QXToggle::focusInEvent(QFocusEvent* e) {
    focus_.in(*e);
    update();
    QWidget::focusInEvent(e);
}

void QXToggle::focusOutEvent(QFocusEvent* e) {
    focus_.out(*e);
    update();
    QWidget::focusOutEvent(e);
}

void QXToggle::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(e);
}

QXSwitch::QXSwitch(bool checked, Changed onChanged, QWidget* parent) : QXToggle(checked, std::move(onChanged), parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void QXSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QX::withOpacity(QX::accent, 0.55) : QColor(255, 255, 255, 40));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = height() - 4.0;
    // The knob sits at the end that means "on" in the reading direction.
    const bool right = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const double x = right ? width() - d - 2 : 2;
    p.setBrush(isChecked() ? QX::color(QX::accent) : QX::color(QX::muted));
    p.drawEllipse(QRectF(x, 2, d, d));
    if (focusShown()) {
        p.setPen(QPen(QX::color(QX::accent), 1.5));
        p.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

QXCheck::QXCheck(bool checked, Changed onChanged, QWidget* parent) : QXToggle(checked, std::move(onChanged), parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void QXCheck::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QX::color(QX::accent));
        p.drawRoundedRect(box, 5, 5);
        drawIcon(p, box, QXIcon::check, QX::color(QX::onAccent), box.height());
    } else {
        p.setPen(QPen(QX::color(QX::muted), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), 5, 5);
    }
    if (focusShown()) {
        p.setPen(QPen(QX::color(QX::accent), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

}  // namespace qx
