#include "app/design/QXCard.h"

#include "app/design/QX.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qx {

void paintCard(QPainter& p, const QRectF& box, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QX::color(QX::hairline), 1));
    p.setBrush(QX::color(QX::cardFill));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

QXCard::QXCard(QWidget* child, QMargins padding, QWidget* parent) : QWidget(parent) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(padding);
    lay->setSpacing(0);
    setChild(child);
}

void QXCard::setChild(QWidget* child) {
    if (child_ == child) return;
    if (child_) child_->deleteLater();
    child_ = child;
    if (child_) layout()->addWidget(child_);
}

void QXCard::setRadius(double r) {
    radius_ = r;
    update();
}

void QXCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCard(p, QRectF(rect()), radius_);
}

}  // namespace qx
