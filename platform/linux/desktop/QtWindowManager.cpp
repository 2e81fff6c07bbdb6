#include "platform/linux/desktop/QtWindowManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace qx {

QtWindowManager::QtWindowManager(std::function<QWidget*()> window) : window_(std::move(window)) { this->window(); }

QtWindowManager::~QtWindowManager() {
    if (watched_) watched_->removeEventFilter(this);
}

// The filter sits on the window itself (found again on every call: it may come after this port),
// so the rest of the application's events never pass through it.
QWidget* QtWindowManager::window() const {
    QWidget* w = window_ ? window_() : nullptr;
    if (w != watched_) {
        auto* self = const_cast<QtWindowManager*>(this);
        if (watched_) watched_->removeEventFilter(self);
        watched_ = w;
        if (w) w->installEventFilter(self);
    }
    return w;
}

Task<void> QtWindowManager::ensureInitialized() {
    window();
    co_return;
}
Task<void> QtWindowManager::waitUntilReadyToShow() {
    window();
    co_return;
}

Task<void> QtWindowManager::show() {
    if (QWidget* w = window()) {
        if (w->isMinimized()) w->showNormal();
        w->show();
    }
    co_return;
}
Task<void> QtWindowManager::hide() {
    if (QWidget* w = window()) w->hide();
    co_return;
}
Task<void> QtWindowManager::focus() {
    if (QWidget* w = window()) {
        w->raise();
        w->activateWindow();
    }
    co_return;
}
Task<bool> QtWindowManager::isVisible() {
    QWidget* w = window();
    co_return w && w->isVisible();
}
Task<bool> QtWindowManager::isMaximized() {
    QWidget* w = window();
    co_return w && w->isMaximized();
}
Task<void> QtWindowManager::minimize() {
    if (QWidget* w = window()) w->showMinimized();
    co_return;
}
Task<void> QtWindowManager::maximize() {
    if (QWidget* w = window()) w->showMaximized();
    co_return;
}
Task<void> QtWindowManager::unmaximize() {
    if (QWidget* w = window()) w->showNormal();
    co_return;
}

Task<Rect> QtWindowManager::getBounds() {
    Rect r;
    if (QWidget* w = window()) {
        // A minimised window keeps its normal geometry in Qt.
        const QRect g = w->isMinimized() ? w->normalGeometry() : w->geometry();
        r = {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
    }
    co_return r;
}
Task<void> QtWindowManager::setBounds(Rect b) {
    if (QWidget* w = window()) w->setGeometry(int(b.x), int(b.y), int(b.width), int(b.height));
    co_return;
}
Task<Size> QtWindowManager::getSize() {
    Size s;
    if (QWidget* w = window()) s = {double(w->width()), double(w->height())};
    co_return s;
}
Task<void> QtWindowManager::setSize(Size s) {
    if (QWidget* w = window()) w->resize(int(s.width), int(s.height));
    co_return;
}
Task<Point> QtWindowManager::getPosition() {
    Point p;
    if (QWidget* w = window()) p = {double(w->x()), double(w->y())};
    co_return p;
}
Task<void> QtWindowManager::setPosition(Point p) {
    if (QWidget* w = window()) w->move(int(p.x), int(p.y));
    co_return;
}
Task<void> QtWindowManager::center() {
    if (QWidget* w = window()) {
        QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (s) {
            QRect g = w->geometry();
            g.moveCenter(s->availableGeometry().center());
            w->setGeometry(g);
        }
    }
    co_return;
}

void QtWindowManager::setFlag(int flag, bool on) {
    QWidget* w = window();
    if (!w) return;
    w->winId();  // a native window, so the flags change through QWindow without re-creating it
    QWindow* h = w->windowHandle();
    if (!h) return;
    const Qt::WindowFlags f(static_cast<Qt::WindowType>(flag));
    const bool visible = w->isVisible();
    h->setFlags(on ? h->flags() | f : h->flags() & ~f);
    if (visible && !w->isVisible()) w->show();
}

Task<void> QtWindowManager::setAsFrameless() {
    setFlag(Qt::FramelessWindowHint, true);
    co_return;
}
Task<void> QtWindowManager::setTitleBarStyle(TitleBarStyle style) {
    setFlag(Qt::FramelessWindowHint, style == TitleBarStyle::Hidden);
    co_return;
}
Task<void> QtWindowManager::setAlwaysOnTop(bool on) {
    setFlag(Qt::WindowStaysOnTopHint, on);
    co_return;
}
Task<void> QtWindowManager::setSkipTaskbar(bool skip) {
    // A tool window has no taskbar entry on the X11 and Wayland desktops.
    setFlag(Qt::Tool & ~Qt::Window, skip);
    co_return;
}
Task<void> QtWindowManager::setPreventClose(bool prevent) {
    window();
    preventClose_ = prevent;
    co_return;
}
Task<bool> QtWindowManager::isPreventClose() { co_return preventClose_; }
Task<void> QtWindowManager::startDragging() {
    if (QWidget* w = window())
        if (QWindow* h = w->windowHandle()) h->startSystemMove();
    co_return;
}

Task<void> QtWindowManager::destroy() {
    // Never inside the caller (it may be a slot of the window itself): the window
    // closes from the event loop, and the program ends with it, as the runner does.
    destroying_ = true;
    QPointer<QWidget> w = window();
    QTimer::singleShot(0, qApp, [w] {
        if (w) w->close();
        QCoreApplication::exit(0);
    });
    co_return;
}

WindowState QtWindowManager::stateOf(const QWidget* w) {
    if (!w) return {};
    return WindowState{w->isVisible(), w->isMinimized(), w->isMaximized()};
}

Task<WindowState> QtWindowManager::windowState() {
    last_ = stateOf(window());
    co_return last_;
}

void QtWindowManager::noteState() {
    const WindowState now = stateOf(watched_);
    if (now == last_) return;
    last_ = now;
    stateChanged.notify(now);
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (!watched_ || watched != watched_) return false;
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Read once the event has been handled: visibility and state are final then.
            QTimer::singleShot(0, this, [this] { noteState(); });
            break;
        case QEvent::WindowDeactivate: blurred.notify(); break;
        case QEvent::WindowActivate: focused.notify(); break;
        case QEvent::Close:
            if (preventClose_ && !destroying_) {
                event->ignore();
                closeRequested.notify();
                return true;
            }
            break;
        default: break;
    }
    return false;
}

}  // namespace qx
