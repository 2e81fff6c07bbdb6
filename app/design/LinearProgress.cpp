#include "app/design/LinearProgress.h"

#include "app/design/Animation.h"
#include "app/design/QX.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qx {

LinearProgress::LinearProgress(QWidget* parent)
    : QWidget(parent), sweep_(new AnimationController(kSweepMs, this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(sweep_, &AnimationController::valueChanged, this, [this] { update(); });
}

void LinearProgress::setValue(double value) {
    value_ = std::clamp(value, -1.0, 1.0);
    updateSweep();
    update();
}

double LinearProgress::sweep() const { return sweep_->value(); }

void LinearProgress::updateSweep() {
    const bool run = indeterminate() && isVisible();
    if (run && !sweep_->isAnimating()) sweep_->repeat();
    if (!run && sweep_->isAnimating()) sweep_->stop();
}

void LinearProgress::showEvent(QShowEvent*) { updateSweep(); }
void LinearProgress::hideEvent(QHideEvent*) { updateSweep(); }

void LinearProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), height());
    const double r = height() / 2.0;
    QPainterPath clip;
    clip.addRoundedRect(track, r, r);
    p.setClipPath(clip);
    p.fillRect(track, QX::color(QX::hairline));
    QRectF fill;
    if (indeterminate()) {
        // A segment of a third of the width, entering at the left and leaving at the right.
        const double seg = track.width() / 3;
        const double x = -seg + curves::easeOut(sweep_->value()) * (track.width() + seg);
        fill = QRectF(x, 0, seg, track.height());
    } else {
        fill = QRectF(0, 0, track.width() * value_, track.height());
    }
    QPainterPath bar;
    bar.addRoundedRect(fill, r, r);
    p.fillPath(bar, QX::color(QX::accent));
}

}  // namespace qx
