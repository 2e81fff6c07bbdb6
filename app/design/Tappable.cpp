#include "app/design/Tappable.h"

#include "app/core/tv/ActingControl.h"
#include "app/core/tv/FocusRing.h"
#include "app/core/tv/TapGesture.h"
#include "platform/ports/Haptics.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace qx {

Tappable::Tappable(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), tap_(std::make_unique<TapGesture>()), ring_(new FocusRing(this)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    tap_->onTap = [this] { activate(); };
    setChild(child);
    setOnTap(std::move(onTap));
}

void Tappable::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    // A stop for Tab while it does something; a click leaves the focus where it was.
    setFocusPolicy(onTap_ ? Qt::TabFocus : Qt::NoFocus);
}

bool Tappable::showsFocusRing() const { return ring_->ringShown(); }
void Tappable::setFocusRadius(double r) { ring_->setRadius(r); }

void Tappable::setRingRoom(bool on) {
    const int room = on ? FocusRing::kRoom : 0;
    layout()->setContentsMargins(room, room, room, room);
}

void Tappable::activate() {
    if (!onTap_) return;
    Haptics::instance().selectionClick();
    // The action may delete this view; keep a copy of it.
    auto action = onTap_;
    const ActionScope acting(this);
    action();
}

Tappable::~Tappable() = default;

void Tappable::setChild(QWidget* child) {
    if (child_ == child) return;
    if (child_) child_->deleteLater();
    child_ = child;
    if (child_) {
        layout()->addWidget(child_);
        ring_->raise();
    }
}

void Tappable::mousePressEvent(QMouseEvent* e) {
    if (!tap_->press(*this, *e)) QWidget::mousePressEvent(e);
}
void Tappable::mouseMoveEvent(QMouseEvent* e) {
    if (!tap_->move(*this, *e)) QWidget::mouseMoveEvent(e);
}
void Tappable::mouseReleaseEvent(QMouseEvent* e) {
    QPointer<Tappable> self(this);
    if (!tap_->release(*this, *e) && self) QWidget::mouseReleaseEvent(e);
}

void Tappable::keyPressEvent(QKeyEvent* e) {
    if (onTap_ && isPressKey(*e)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Tappable::focusInEvent(QFocusEvent* e) {
    ring_->focusIn(*e);
    QWidget::focusInEvent(e);
}

void Tappable::focusOutEvent(QFocusEvent* e) {
    ring_->focusOut(*e);
    tap_->cancel();
    QWidget::focusOutEvent(e);
}

void Tappable::resizeEvent(QResizeEvent* e) {
    ring_->sync();
    QWidget::resizeEvent(e);
}

}  // namespace qx
