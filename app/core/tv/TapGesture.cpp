#include "app/core/tv/TapGesture.h"

#include <QMouseEvent>
#include <QWidget>

namespace qx {

bool TapGesture::press(QWidget& owner, QMouseEvent& e) {
    if (e.button() != Qt::LeftButton || !owner.rect().contains(e.position().toPoint())) return false;
    pressed_ = true;
    if (onDown) onDown();
    return true;
}

bool TapGesture::move(QWidget& owner, QMouseEvent& e) {
    if (!pressed_) return false;
    if (!owner.rect().contains(e.position().toPoint())) cancel();
    return true;
}

bool TapGesture::release(QWidget& owner, QMouseEvent& e) {
    if (!pressed_ || e.button() != Qt::LeftButton) return false;
    pressed_ = false;
    const bool inside = owner.rect().contains(e.position().toPoint());
    if (onUp) onUp();
    if (inside && onTap) onTap();
    return true;
}

void TapGesture::cancel() {
    if (!pressed_) return;
    pressed_ = false;
    if (onUp) onUp();
}

}  // namespace qx
