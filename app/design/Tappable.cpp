#include "app/design/Tappable.h"

#include "app/core/tv/TapGesture.h"
#include "platform/ports/Haptics.h"

#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace qx {

Tappable::Tappable(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), tap_(std::make_unique<TapGesture>()) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    tap_->onTap = [this] { activate(); };
    setChild(child);
}

Tappable::~Tappable() = default;

void Tappable::setChild(QWidget* child) {
    if (child_ == child) return;
    if (child_) child_->deleteLater();
    child_ = child;
    if (child_) layout()->addWidget(child_);
}

void Tappable::activate() {
    if (!onTap_) return;
    Haptics::instance().selectionClick();
    auto action = onTap_;  // the action may delete this
    action();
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

}  // namespace qx
