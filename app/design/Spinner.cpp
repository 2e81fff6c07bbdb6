#include "app/design/Spinner.h"

#include "app/design/Animation.h"

#include <QPainter>

#include <cmath>

namespace qx {

Spinner::Spinner(double diameter, QColor color, double stroke, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke), color_(std::move(color)),
      turn_(new AnimationController(kTurnMs, this)) {
    const int side = static_cast<int>(std::ceil(diameter_));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(turn_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    turn_->repeat();  // its frames run only while the ring is seen
}

Spinner::~Spinner() = default;

double Spinner::angle() const { return 360.0 * turn_->value(); }

QSize Spinner::sizeHint() const { return size(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double inset = stroke_ / 2 + 0.5;
    const QRectF box(inset, inset, width() - 2 * inset, height() - 2 * inset);
    QColor track = color_;
    track.setAlphaF(0.18f);
    p.setPen(QPen(track, stroke_, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(box);
    p.setPen(QPen(color_, stroke_, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise from three o'clock in 1/16 degree.
    const double start = 90.0 - angle();
    p.drawArc(box, static_cast<int>(std::lround(start * 16)), -100 * 16);
}

}  // namespace qx
