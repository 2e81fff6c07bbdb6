#include "app/design/PowerButton.h"

#include "app/core/tv/TapGesture.h"
#include "app/design/Accessible.h"
#include "app/design/Animation.h"
#include "app/design/Icons.h"
#include "app/design/QX.h"
#include "app/design/Shadow.h"
#include "platform/ports/Haptics.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace qx {

namespace {

constexpr std::int64_t kBreatheMs = 3000, kRippleMs = 1800, kPressMs = 140, kCoreMs = 380;
constexpr QRgb kCoreOff = 0xFF131C2E;
constexpr QRgb kIconOff = 0xFF7D8AA6;

QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

QString percentText(double progress) {
    const double v = std::clamp(progress, 0.0, 1.0) * 100.0;
    return QString::number(static_cast<long long>(std::round(v))) + QLatin1Char('%');
}

PowerButtonLook powerButtonLook(bool on, bool busy, double progress, double breathe, double ripple) {
    PowerButtonLook l;
    l.breath = on ? 0.5 + 0.5 * breathe : 0.0;
    if (on) {
        l.outerRingOpacity = 0.32 + 0.3 * l.breath;
        l.outerGlowOpacity = 0.22 + 0.28 * l.breath;
    }
    l.ripples = busy;
    l.ripplePhase[0] = std::fmod(ripple, 1.0);
    l.ripplePhase[1] = std::fmod(ripple + 0.5, 1.0);
    l.determinate = progress > 0.01;
    l.progressValue = std::clamp(progress, 0.0, 1.0);
    if (busy && l.determinate) l.percent = percentText(progress);
    l.ringRotationDeg = ripple * 360.0;
    return l;
}

PowerButton::PowerButton(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      onTap_(std::move(onTap)),
      breathe_(new AnimationController(kBreatheMs, this)),
      ripple_(new AnimationController(kRippleMs, this)),
      press_(new AnimationController(kPressMs, this, 0.0, 0.06)),
      core_(new AnimationController(kCoreMs, this)),
      tap_(std::make_unique<TapGesture>()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    for (auto* c : {ripple_, press_, core_})
        connect(c, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    // Its steps come every 150 ms or so: three ticks a step are enough to catch each.
    breathe_->setFrameInterval(kBreatheMs / kBreathSteps / 3);
    // A slow breath changes the picture only every few frames: the button is repainted, at the breath
    // it latches, only when it does (a repaint of a part, for the headline above, keeps that breath).
    connect(breathe_, &AnimationController::valueChanged, this, [this](double v) {
        if (breathStep(v) == breathStep(shownBreathe_)) return;
        shownBreathe_ = double(breathStep(v)) / kBreathSteps;
        update();
    });
    tap_->onDown = [this] { press_->forward(); };
    tap_->onUp = [this] { press_->reverse(); };
    tap_->onTap = [this] { tapped(); };
    syncAnim();
}

PowerButton::~PowerButton() = default;

QSize PowerButton::sizeHint() const {
    const int side = int(std::lround((kBox + 2 * kGlowMargin) * fit_));
    return {side, side};
}

QRect PowerButton::boxRect() const {
    const int box = int(std::lround(kBox * fit_));
    return {(width() - box) / 2, (height() - box) / 2, box, box};
}

void PowerButton::setFitScale(double scale) {
    scale = std::clamp(scale, 0.1, 1.0);
    if (scale == fit_) return;
    fit_ = scale;
    updateGeometry();
    update();
}

void PowerButton::setState(bool on, bool busy, double progress) {
    const bool coreChange = on != on_;
    const bool named = coreChange || busy != busy_;
    on_ = on;
    busy_ = busy;
    progress_ = progress;
    if (coreChange) core_->animateTo(on ? 1.0 : 0.0);
    syncAnim();
    update();
    if (named) announceName(this);  // its name says the state
}

void PowerButton::syncAnim() {
    if (on_) {
        if (!breathe_->isAnimating()) breathe_->repeat(true);
    } else if (breathe_->isAnimating() || breathe_->value() != 0) {
        breathe_->setValue(0);
    }
    if (busy_) {
        if (!ripple_->isAnimating()) ripple_->repeat();
    } else if (ripple_->isAnimating()) {
        ripple_->stop();  // kept where it is: the ripples go on from this phase next time
    }
}

PowerButtonLook PowerButton::look() const {
    return powerButtonLook(on_, busy_, progress_, breathe_->value(), ripple_->value());
}

// About 2 of 255 in the ring's alpha a step (the glow's moves with it): finer steps are not seen on
// the dark page, and the breath repaints the button some 6 times a second instead of on every frame.
int PowerButton::breathStep(double breathe) { return static_cast<int>(std::lround(breathe * kBreathSteps)); }

double PowerButton::pressScale() const { return 1.0 - press_->value(); }
double PowerButton::coreMix() const { return curves::easeOut(core_->value()); }

void PowerButton::tapped() {
    Haptics::instance().mediumImpact();
    auto action = onTap_;
    if (action) action();
}

void PowerButton::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A whole repaint shows the breath now (to its step); a repaint of a part keeps the step shown.
    if (e->region().contains(rect())) shownBreathe_ = double(breathStep(breathe_->value())) / kBreathSteps;
    const PowerButtonLook l = powerButtonLook(on_, busy_, progress_, shownBreathe_, ripple_->value());
    const QPointF c = QRectF(boxRect()).center();
    const double s = pressScale() * fit_;
    p.translate(c);
    p.scale(s, s);
    p.translate(-c);
    auto circle = [&](double d) { return QRectF(c.x() - d / 2, c.y() - d / 2, d, d); };
    const QColor accent = QX::color(QX::accent);

    // Ripples.
    if (l.ripples) {
        for (double x : l.ripplePhase) {
            p.save();
            p.setOpacity((1 - x) * 0.5);
            p.setPen(QPen(QX::withOpacity(QX::accent, 0.6), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle(130 + 80 * x).adjusted(1, 1, -1, -1));
            p.restore();
        }
    }
    // Outer ring and its glow: kept pictures drawn at the breath's opacities.
    const double scale = devicePixelRatioF() * fit_;
    if (on_) paintCircleGlow(p, c, 98 + 3, QX::withOpacity(QX::accent, l.outerGlowOpacity), 60, kGlowMargin + 7 - 3);
    const QRectF outer = circle(196);
    static const QString ringOn = QStringLiteral("on"), ringOff = QStringLiteral("off");
    ringLayer_.paint(p, outer, scale, on_ ? ringOn : ringOff, on_ ? l.outerRingOpacity : 1,
                     [on = on_, d = outer.width()](QPainter& lp) {
                         lp.setPen(QPen(on ? QX::color(QX::accent) : QX::color(QX::hairline), 2));
                         lp.setBrush(Qt::NoBrush);
                         lp.drawEllipse(QRectF(1, 1, d - 2, d - 2));
                     });

    if (hasFocus() && keyboardFocus_.shown()) {
        p.setPen(QPen(accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle(208));
    }

    // Core: the off and on looks blended while the 380 ms change runs; at rest one kept picture.
    const QRectF core = circle(124);
    const double m = coreMix();
    constexpr double coreReach = 98 - 62 + kGlowMargin;
    auto paintCore = [m, busy = busy_, accent](QPainter& cp, const QPointF& cc) {
        const QRectF disc(cc.x() - 62, cc.y() - 62, 124, 124);
        if (m > 0) paintCircleGlow(cp, cc, 62, QX::withOpacity(QX::accent, 0.5 * m), 30, coreReach, false);
        if (m < 1) {
            cp.setPen(QPen(QX::color(QX::hairline), 1));
            cp.setBrush(QColor::fromRgba(kCoreOff));
            cp.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        if (m > 0) {
            QLinearGradient g(disc.topLeft(), disc.bottomRight());
            g.setColorAt(0, accent);
            g.setColorAt(1, QX::color(QX::accentDark));
            cp.save();
            cp.setOpacity(m);
            cp.setPen(Qt::NoPen);
            cp.setBrush(g);
            cp.drawEllipse(disc);
            cp.restore();
        }
        if (!busy) {
            const QColor icon = blend(QColor::fromRgba(kIconOff), QX::color(QX::onAccent), m);
            drawIcon(cp, QRectF(cc.x() - 24, cc.y() - 24, 48, 48), QXIcon::power, icon, 48);
        }
    };
    if (m == 0 || m == 1) {
        const QRectF box = circle(2 * (62 + coreReach));
        static const QString keys[2][2] = {{QStringLiteral("off"), QStringLiteral("off busy")},
                                           {QStringLiteral("on"), QStringLiteral("on busy")}};
        coreLayer_.paint(p, box, scale, keys[m == 1][busy_], 1,
                         [&](QPainter& lp) { paintCore(lp, QPointF(box.width() / 2, box.height() / 2)); });
    } else {
        paintCore(p, c);
    }

    // Core content.
    if (busy_) {
        const QRectF ring = core.adjusted(30, 30, -30, -30);
        const double stroke = 4;
        const QRectF arc = ring.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        p.save();
        p.translate(ring.center());
        p.rotate(l.ringRotationDeg);
        p.translate(-ring.center());
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QX::withOpacity(QX::accent, 0.14), stroke));
        p.drawEllipse(arc);
        p.setPen(QPen(accent, stroke, Qt::SolidLine, Qt::RoundCap));
        if (l.determinate) {
            p.drawArc(arc, 90 * 16, -static_cast<int>(std::lround(l.progressValue * 360 * 16)));
        } else {
            // Indeterminate: an arc that grows and shrinks while it turns.
            const double t = std::fmod(ripple_->value() * 2.0, 1.0);
            const double sweep = 30 + 240 * std::sin(t * M_PI);
            const double start = 90 - t * 360;
            p.drawArc(arc, static_cast<int>(start * 16), -static_cast<int>(sweep * 16));
        }
        p.restore();
        if (l.percent) {
            p.setFont(QX::font(24, QFont::ExtraBold));
            p.setPen(accent);
            p.setLayoutDirection(Qt::LeftToRight);
            QTextOption opt(Qt::AlignCenter);
            opt.setTextDirection(Qt::LeftToRight);
            p.drawText(core, *l.percent, opt);
        }
    }
}

void PowerButton::mousePressEvent(QMouseEvent* e) {
    if (boxRect().contains(e->position().toPoint()) && tap_->press(*this, *e)) return;
    QWidget::mousePressEvent(e);
}

void PowerButton::mouseMoveEvent(QMouseEvent* e) {
    setCursor(boxRect().contains(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (tap_->pressed() && !boxRect().contains(e->position().toPoint())) {
        tap_->cancel();
        return;
    }
    QWidget::mouseMoveEvent(e);
}

void PowerButton::mouseReleaseEvent(QMouseEvent* e) {
    if (tap_->pressed() && !boxRect().contains(e->position().toPoint())) {
        tap_->cancel();
        return;
    }
    QPointer<PowerButton> self(this);
    if (!tap_->release(*this, *e) && self) QWidget::mouseReleaseEvent(e);
}

void PowerButton::focusInEvent(QFocusEvent* e) {
    keyboardFocus_.in(*e);
    update();
    QWidget::focusInEvent(e);
}

void PowerButton::focusOutEvent(QFocusEvent* e) {
    keyboardFocus_.out(*e);  // leaving with the window keeps the ring for its return
    tap_->cancel();
    update();
    QWidget::focusOutEvent(e);
}

void PowerButton::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && !e->isAutoRepeat()) {
        tapped();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace qx
