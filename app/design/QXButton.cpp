#include "app/design/QXButton.h"

#include "app/core/tv/ActingControl.h"
#include "app/core/tv/TapGesture.h"
#include "app/design/Animation.h"
#include "app/design/QX.h"
#include "app/design/Texts.h"
#include "platform/ports/Haptics.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace qx {

namespace {
constexpr int kRadius = 14;
constexpr std::int64_t kScaleMs = 110;
constexpr double kPressed = 0.97;
}  // namespace

QXButton::QXButton(QString label, std::function<void()> onTap, bool secondary, QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      onTap_(std::move(onTap)),
      secondary_(secondary),
      scale_(new AnimationController(kScaleMs, this, kPressed, 1.0)),
      tap_(std::make_unique<TapGesture>()) {
    scale_->setValue(1.0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setAccessibleName(label_);
    connect(scale_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    tap_->onDown = [this] { scale_->animateTo(kPressed); };
    tap_->onUp = [this] { scale_->animateTo(1.0); };
    tap_->onTap = [this] { tapped(); };
    if (!secondary_) {
        // The shadow reaches outside the box, which only an effect may paint.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QX::withOpacity(QX::accent, 0.30));
        shadow->setOffset(0, 6);
        shadow->setBlurRadius(18);
        setGraphicsEffect(shadow);
    }
}

QXButton::~QXButton() = default;

void QXButton::setLabel(QString label) {
    label_ = std::move(label);
    setAccessibleName(label_);
    update();
}

double QXButton::scale() const { return scale_->value(); }

QSize QXButton::sizeHint() const {
    const QFontMetrics fm(QX::font(15, QFont::ExtraBold));
    return {fm.horizontalAdvance(label_) + 48, kHeight};
}
QSize QXButton::minimumSizeHint() const { return {48, kHeight}; }

void QXButton::tapped() {
    Haptics::instance().selectionClick();
    auto action = onTap_;  // the action may delete this button
    const ActionScope acting(this);
    if (action) action();
}

void QXButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect());
    const double s = scale_->value();
    p.translate(box.center());
    p.scale(s, s);
    p.translate(-box.center());
    const QRectF shape = box.adjusted(0.5, 0.5, -0.5, -0.5);
    if (secondary_) {
        p.setPen(QPen(QX::color(QX::hairline), 1));
        p.setBrush(QX::color(QX::cardFill));
    } else {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, QX::color(QX::accent));
        g.setColorAt(1, QX::color(QX::accentDark));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
    }
    p.drawRoundedRect(shape, kRadius, kRadius);
    if (focusShown()) {
        p.setPen(QPen(QX::color(secondary_ ? QX::accent : QX::text), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
    }
    p.setFont(QX::font(15, QFont::ExtraBold));
    p.setPen(QX::color(secondary_ ? QX::text : QX::onAccent));
    const QFontMetrics fm(p.font());
    p.drawText(box.adjusted(12, 0, -12, 0), Qt::AlignCenter | ownTextOrder(label_),
               fm.elidedText(label_, Qt::ElideRight, std::max(0, width() - 24)));
}

void QXButton::mousePressEvent(QMouseEvent* e) {
    if (!tap_->press(*this, *e)) QWidget::mousePressEvent(e);
}
void QXButton::mouseMoveEvent(QMouseEvent* e) {
    if (!tap_->move(*this, *e)) QWidget::mouseMoveEvent(e);
}
void QXButton::mouseReleaseEvent(QMouseEvent* e) {
    QPointer<QXButton> self(this);
    if (!tap_->release(*this, *e) && self) QWidget::mouseReleaseEvent(e);
}

void QXButton::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && !e->isAutoRepeat()) {
        tapped();
        return;
    }
    QWidget::keyPressEvent(e);
}

void QXButton::focusInEvent(QFocusEvent* e) {
    focus_.in(*e);
    update();
    QWidget::focusInEvent(e);
}

void QXButton::focusOutEvent(QFocusEvent* e) {
    focus_.out(*e);
    update();
    QWidget::focusOutEvent(e);
}

}  // namespace qx
