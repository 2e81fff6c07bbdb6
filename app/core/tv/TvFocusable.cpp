#include "app/core/tv/TvFocusable.h"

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

void TvFocusable::setSplashColor(QColor color) { FocusRing::setSplashColor(color); }
QColor TvFocusable::splashColor() { return FocusRing::splashColor(); }

TvFocusable::TvFocusable(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), tap_(std::make_unique<TapGesture>()), ring_(new FocusRing(this)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    tap_->onTap = [this] { activate(); };
    tap_->onDown = [this] { ring_->setPressed(static_cast<bool>(onTap_)); };
    tap_->onUp = [this] { ring_->setPressed(false); };
    setChild(child);
    setOnTap(std::move(onTap));
}

TvFocusable::~TvFocusable() = default;

void TvFocusable::setChild(QWidget* child) {
    if (child_ == child) return;
    if (child_) child_->deleteLater();
    child_ = child;
    if (child_) {
        layout()->addWidget(child_);
        ring_->raise();
    }
}

void TvFocusable::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    updateCursor();
}

void TvFocusable::setFocusRadius(double r) { ring_->setRadius(r); }

bool TvFocusable::showsFocusRing() const { return ring_->ringShown(); }
bool TvFocusable::showsSplash() const { return ring_->splashShown(); }

void TvFocusable::updateCursor() {
    if (onTap_) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

void TvFocusable::activate() {
    if (!onTap_) return;
    Haptics::instance().selectionClick();
    // The action may delete this view; keep a copy of it.
    auto action = onTap_;
    const ActionScope acting(this);
    action();
}

void TvFocusable::mousePressEvent(QMouseEvent* e) {
    if (!tap_->press(*this, *e)) QWidget::mousePressEvent(e);
}
void TvFocusable::mouseMoveEvent(QMouseEvent* e) {
    if (!tap_->move(*this, *e)) QWidget::mouseMoveEvent(e);
}
void TvFocusable::mouseReleaseEvent(QMouseEvent* e) {
    QPointer<TvFocusable> self(this);
    if (!tap_->release(*this, *e) && self) QWidget::mouseReleaseEvent(e);
}

void TvFocusable::keyPressEvent(QKeyEvent* e) {
    if (onTap_ && isPressKey(*e)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TvFocusable::focusInEvent(QFocusEvent* e) {
    ring_->focusIn(*e);
    QWidget::focusInEvent(e);
}

void TvFocusable::focusOutEvent(QFocusEvent* e) {
    ring_->focusOut(*e);
    tap_->cancel();
    QWidget::focusOutEvent(e);
}

void TvFocusable::resizeEvent(QResizeEvent* e) {
    ring_->setGeometry(rect());
    QWidget::resizeEvent(e);
}

}  // namespace qx
