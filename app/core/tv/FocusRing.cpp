#include "app/core/tv/FocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVariant>

namespace qx {

namespace {
constexpr QRgb kRing = 0xFF27C2A8;  // the accent
QColor& splash() {
    static QColor c = QColor(0x27, 0xC2, 0xA8, 31);  // the accent at 12 %, until the theme sets its own
    return c;
}
}  // namespace

void FocusRing::setSplashColor(QColor color) { splash() = color; }
QColor FocusRing::splashColor() { return splash(); }

FocusRing::FocusRing(QWidget* owner) : QWidget(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::setRadius(double r) {
    radius_ = r;
    update();
}

void FocusRing::setPressed(bool pressed) {
    pressed_ = pressed;
    sync();
}

namespace {

// Watches every event of the application for the kind of input; lives with it.
class InputWatch : public QObject {
public:
    static InputWatch& instance() {
        static InputWatch* watch = [] {
            auto* w = new InputWatch;
            if (QCoreApplication* app = QCoreApplication::instance()) {
                w->setParent(app);
                app->installEventFilter(w);
            }
            return w;
        }();
        return *watch;
    }
    LastInput last = LastInput::none;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::KeyPress: last = LastInput::keyboard; break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::TouchBegin:
            case QEvent::Wheel:
                last = LastInput::pointer;
                break;
            default:
                break;
        }
        return false;
    }
};

}  // namespace

void setFocusBox(QWidget* w, const QRect& box) {
    if (w) w->setProperty("qxFocusBox", box);
}

QRect focusBox(const QWidget* w) {
    if (!w) return {};
    const QVariant box = w->property("qxFocusBox");
    return box.isValid() ? box.toRect() : w->rect();
}

LastInput lastInput() { return InputWatch::instance().last; }
void setLastInputForTest(LastInput input) { InputWatch::instance().last = input; }

KeyboardFocus::KeyboardFocus() { lastInput(); }

void KeyboardFocus::in(const QFocusEvent& e) {
    const bool keys = lastInput() == LastInput::keyboard;
    switch (e.reason()) {
        case Qt::ActiveWindowFocusReason: shown_ = whenInactive_ && keys; break;
        // Qt also names its own move "Tab" when the focused widget is hidden (a page
        // closed by a click): only a key makes it the keyboard's.
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason: shown_ = keys; break;
        case Qt::ShortcutFocusReason: shown_ = true; break;
        case Qt::MouseFocusReason: shown_ = false; break;
        // The program's own moves (a page shown, a dialog, a list rebuilt) follow the last input.
        default: shown_ = keys; break;
    }
}

void KeyboardFocus::out(const QFocusEvent& e) {
    whenInactive_ = e.reason() == Qt::ActiveWindowFocusReason && shown_;
    shown_ = false;
}

void FocusRing::focusIn(const QFocusEvent& e) {
    ring_.in(e);
    sync();
}

void FocusRing::focusOut(const QFocusEvent& e) {
    ring_.out(e);
    pressed_ = false;
    sync();
}

void FocusRing::sync() {
    setGeometry(parentWidget()->rect());
    setVisible(ring_.shown() || pressed_);
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr double half = kRingWidth / 2.0;  // the pen is centred on the path
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    if (pressed_) {
        p.setPen(Qt::NoPen);
        p.setBrush(splash());
        p.drawRoundedRect(box, radius_, radius_);
    }
    if (ring_.shown()) {
        p.setPen(QPen(QColor::fromRgba(kRing), kRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, radius_, radius_);
    }
}

bool isPressKey(const QKeyEvent& e) {
    if (e.isAutoRepeat()) return false;
    switch (e.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Select:
            return true;
        default:
            return false;
    }
}

}  // namespace qx
