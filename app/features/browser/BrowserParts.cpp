#include "app/features/browser/BrowserParts.h"

#include "app/core/i18n/Translate.h"
#include "app/design/Accessible.h"
#include "app/core/tv/FocusRing.h"
#include "app/design/Animation.h"
#include "app/design/QX.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qx::browser {

QString qtr(std::string_view key) {
    const std::string_view t = tr(key);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

IconButton::IconButton(QXIcon icon, QString tooltip, std::function<void()> onTap, QSize size, QWidget* parent)
    : QWidget(parent), icon_(icon), onTap_(std::move(onTap)), color_(QX::text), ring_(new FocusRing(this)) {
    setFixedSize(size);
    setFocusPolicy(Qt::TabFocus);
    ring_->setRadius(9);
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    AccessibleFacts facts;
    facts.role = QAccessible::Button;
    facts.name = [this] { return toolTip().isEmpty() ? accessibleName() : toolTip(); };
    facts.description = [this] { return badge_ > 0 ? QString::number(badge_) : QString(); };
    facts.press = [this] { click(); };
    facts.available = [this] { return active_; };
    setAccessibleFacts(this, std::move(facts));
}

void IconButton::setIcon(QXIcon icon) {
    icon_ = icon;
    update();
}

void IconButton::setColor(QRgb color) {
    color_ = color;
    update();
}

void IconButton::setActive(bool active) {
    active_ = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(active ? Qt::TabFocus : Qt::NoFocus);
    update();
}

void IconButton::setBadge(int count) {
    badge_ = count;
    update();
}

void IconButton::click() {
    if (active_ && onTap_) onTap_();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (active_ && (hover_ || pressed_)) {
        p.setPen(Qt::NoPen);
        p.setBrush(QX::withOpacity(QX::text, pressed_ ? 0.12 : 0.07));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 9, 9);
    }
    const QColor c = active_ ? QX::color(color_) : QX::withOpacity(color_, 0.3);
    drawIcon(p, QRectF(rect()), icon_, c, std::min(width(), height()) * 0.55);
    if (badge_ > 0) {
        const QString n = QString::number(badge_);
        const double d = 15;
        const QRectF b(width() - d - 1, 1, std::max(d, 8.0 + 6.0 * n.size()), d);
        p.setPen(Qt::NoPen);
        p.setBrush(QX::color(QX::accent));
        p.drawRoundedRect(b, d / 2, d / 2);
        p.setPen(QX::color(QX::onAccent));
        p.setFont(QX::font(9.5, QFont::Bold));
        p.drawText(b, Qt::AlignCenter, n);
    }
}

void IconButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void IconButton::leaveEvent(QEvent*) {
    hover_ = false;
    pressed_ = false;
    update();
}

void IconButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = true;
    update();
}

void IconButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const bool hit = pressed_ && rect().contains(e->position().toPoint());
    pressed_ = false;
    update();
    if (hit) click();
}

bool IconButton::showsFocusRing() const { return ring_->ringShown(); }

void IconButton::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && !e->isAutoRepeat() &&
        active_ && onTap_) {
        click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void IconButton::focusInEvent(QFocusEvent* e) {
    ring_->focusIn(*e);
    QWidget::focusInEvent(e);
}

void IconButton::focusOutEvent(QFocusEvent* e) {
    ring_->focusOut(*e);
    QWidget::focusOutEvent(e);
}

void IconButton::resizeEvent(QResizeEvent* e) {
    ring_->sync();
    QWidget::resizeEvent(e);
}

Spinner::Spinner(int size, QRgb color, QWidget* parent) : QWidget(parent), turn_(new AnimationController(900, this)), color_(color) {
    setFixedSize(size, size);
    connect(turn_, &AnimationController::valueChanged, this, [this] { update(); });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = std::max(2.0, width() / 10.0);
    QPen pen(QX::color(color_), w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.drawArc(r, static_cast<int>(-turn_->value() * 360 * 16), 270 * 16);
}

void Spinner::showEvent(QShowEvent*) { turn_->repeat(); }
void Spinner::hideEvent(QHideEvent*) { turn_->stop(); }

LoadBar::LoadBar(double thickness, QRgb color, QWidget* parent)
    : QWidget(parent), thickness_(thickness), color_(color), sweep_(new AnimationController(1200, this)) {
    setFixedHeight(static_cast<int>(std::ceil(thickness)));
    connect(sweep_, &AnimationController::valueChanged, this, [this] { update(); });
}

void LoadBar::setValue(double v) {
    value_ = v;
    follow();
    update();
}

void LoadBar::follow() {
    if (isVisible() && value_ < 0) {
        if (!sweep_->isAnimating()) sweep_->repeat();
    } else {
        sweep_->stop();
    }
}

void LoadBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QX::withOpacity(color_, 0.15));
    p.drawRect(QRectF(0, 0, width(), thickness_));
    p.setBrush(QX::color(color_));
    if (value_ >= 0) {
        p.drawRect(QRectF(0, 0, width() * std::clamp(value_, 0.0, 1.0), thickness_));
    } else {
        const double seg = width() * 0.3;
        const double x = -seg + (width() + seg) * sweep_->value();
        p.drawRect(QRectF(x, 0, seg, thickness_));
    }
}

void LoadBar::showEvent(QShowEvent*) { follow(); }
void LoadBar::hideEvent(QHideEvent*) { sweep_->stop(); }

}  // namespace qx::browser
