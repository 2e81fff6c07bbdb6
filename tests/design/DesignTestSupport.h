#pragma once
// Helpers of the design-kit tests: mouse and key events sent straight to a view,
// and a virtual clock for the kit's animations and timers.
#include "sim/clock/VirtualClock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace qx::test {

inline void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void click(QWidget* w, QPointF pos) {
    mouse(w, QEvent::MouseButtonPress, pos);
    mouse(w, QEvent::MouseButtonRelease, pos);
}
inline void click(QWidget* w) { click(w, QRectF(w->rect()).center()); }

inline void key(QWidget* w, int k, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// A key as the keyboard gives it: to the focused widget (it travels up from there), or the window.
inline void press(QWidget* window, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    if (!to || to->window() != window->window()) to = window->window();
    QKeyEvent e(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(to, &e);
    QKeyEvent up(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : to, &up);
}

// Shows w as the active window, so focus behaves as on a desktop.
inline void showActive(QWidget* w) {
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The widgets Tab visits from the focused one on, until it comes back round (at most limit).
inline std::vector<QWidget*> tabWalk(QWidget* window, int limit = 40) {
    std::vector<QWidget*> seen;
    QWidget* start = QApplication::focusWidget();
    if (start) seen.push_back(start);
    for (int i = 0; i < limit; ++i) {
        press(window, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start) break;
        seen.push_back(now);
    }
    return seen;
}

inline void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qx::test
