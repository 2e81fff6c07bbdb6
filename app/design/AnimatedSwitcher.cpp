#include "app/design/AnimatedSwitcher.h"

#include "app/design/Animation.h"
#include "app/design/TickerMode.h"

#include <QGraphicsOpacityEffect>

namespace qx {

namespace {
void setOpacity(QWidget* w, double o) {
    if (!w) return;
    if (o >= 1.0) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* e = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!e) {
        e = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(e);
    }
    e->setOpacity(o);
}
}  // namespace

AnimatedSwitcher::AnimatedSwitcher(std::int64_t durationMs, double slide, QWidget* parent)
    : QWidget(parent), slide_(slide), ctrl_(new AnimationController(durationMs, this)) {
    ctrl_->setValue(1);
    connect(ctrl_, &AnimationController::valueChanged, this, [this] { apply(); });
    connect(ctrl_, &AnimationController::finished, this, [this] { finish(); });
}

AnimatedSwitcher::~AnimatedSwitcher() = default;

void AnimatedSwitcher::setChild(QWidget* child) {
    if (child == current_) return;
    if (leaving_) delete leaving_;
    leaving_ = current_;
    current_ = child;
    if (current_) {
        current_->setParent(this);
        current_->show();
    }
    updateGeometry();
    if (!TickerMode::enabledAt(this) || !isVisible()) {
        ctrl_->setValue(1);
        finish();
        return;
    }
    ctrl_->setValue(0);
    apply();
    ctrl_->forward();
}

void AnimatedSwitcher::apply() {
    const double t = curves::easeOut(ctrl_->value());
    const int h = height();
    if (current_) {
        current_->setGeometry(0, static_cast<int>(slide_ * h * (1 - t)), width(), h);
        setOpacity(current_, t);
    }
    if (leaving_) {
        leaving_->setGeometry(0, static_cast<int>(slide_ * h * t), width(), h);
        setOpacity(leaving_, 1 - t);
    }
}

void AnimatedSwitcher::finish() {
    if (leaving_) {
        delete leaving_;
        leaving_ = nullptr;
    }
    if (current_) {
        current_->setGeometry(rect());
        setOpacity(current_, 1);
    }
}

QSize AnimatedSwitcher::sizeHint() const { return current_ ? current_->sizeHint() : QSize(0, 0); }
QSize AnimatedSwitcher::minimumSizeHint() const { return current_ ? current_->minimumSizeHint() : QSize(0, 0); }

void AnimatedSwitcher::resizeEvent(QResizeEvent*) {
    if (ctrl_->isAnimating()) apply();
    else finish();
}

}  // namespace qx
