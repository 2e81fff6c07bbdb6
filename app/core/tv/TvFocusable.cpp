#include "app/core/tv/TvFocusable.h"

#include "app/core/tv/TapGesture.h"
#include "platform/ports/Haptics.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace qx {

namespace {
constexpr QRgb kRing = 0xFF27C2A8;  // the accent
QColor& splash() {
    static QColor c = QColor(0x27, 0xC2, 0xA8, 31);  // the accent at 12 %, until the theme sets its own
    return c;
}
}  // namespace

// Drawn over the child, so a child that fills its box does not hide it: the focus ring, and the
// splash while pressed.
class TvFocusable::Ring : public QWidget {
public:
    explicit Ring(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    double radius = 12;
    bool ring = false;
    bool pressed = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(splash());
            p.drawRoundedRect(box, radius, radius);
        }
        if (ring) {
            p.setPen(QPen(QColor::fromRgba(kRing), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, radius, radius);
        }
    }
};

void TvFocusable::setSplashColor(QColor color) { splash() = color; }
QColor TvFocusable::splashColor() { return splash(); }

TvFocusable::TvFocusable(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), tap_(std::make_unique<TapGesture>()), ring_(new Ring(this)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    tap_->onTap = [this] { activate(); };
    tap_->onDown = [this] {
        ring_->pressed = static_cast<bool>(onTap_);
        syncOverlay();
    };
    tap_->onUp = [this] {
        ring_->pressed = false;
        syncOverlay();
    };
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

void TvFocusable::setFocusRadius(double r) {
    ring_->radius = r;
    ring_->update();
}

bool TvFocusable::showsFocusRing() const { return ring_->ring && ring_->isVisibleTo(this); }
bool TvFocusable::showsSplash() const { return ring_->pressed && ring_->isVisibleTo(this); }

void TvFocusable::syncOverlay() {
    ring_->ring = keyboardFocus_;
    ring_->setGeometry(rect());
    ring_->setVisible(ring_->ring || ring_->pressed);
    ring_->raise();
    ring_->update();
}

void TvFocusable::updateCursor() {
    if (onTap_) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

void TvFocusable::activate() {
    if (!onTap_) return;
    Haptics::instance().selectionClick();
    // The action may delete this view; keep a copy of it.
    auto action = onTap_;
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
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Select:
            if (onTap_ && !e->isAutoRepeat()) {
                activate();
                return;
            }
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(e);
}

void TvFocusable::focusInEvent(QFocusEvent* e) {
    // Coming back with its window keeps the ring it had; otherwise only keyboard-made focus shows it.
    if (e->reason() == Qt::ActiveWindowFocusReason) keyboardFocus_ = ringWhenInactive_;
    else keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                          e->reason() == Qt::ShortcutFocusReason || e->reason() == Qt::OtherFocusReason;
    syncOverlay();
    QWidget::focusInEvent(e);
}

void TvFocusable::focusOutEvent(QFocusEvent* e) {
    ringWhenInactive_ = e->reason() == Qt::ActiveWindowFocusReason && keyboardFocus_;
    keyboardFocus_ = false;
    tap_->cancel();
    syncOverlay();
    QWidget::focusOutEvent(e);
}

void TvFocusable::resizeEvent(QResizeEvent* e) {
    ring_->setGeometry(rect());
    QWidget::resizeEvent(e);
}

}  // namespace qx
