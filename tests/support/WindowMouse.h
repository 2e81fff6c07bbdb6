#pragma once
// Mouse input as the platform delivers it: through the window system into a
// top-level window, which routes it (and remembers the button that is down) as
// it does a person's click. Events sent straight to a widget skip that.
#include <qpa/qwindowsysteminterface.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

namespace qx::test {

// at: in the coordinates of top (a shown top-level widget).
inline void windowMouse(QWidget* top, QPointF at, QEvent::Type type, Qt::MouseButtons held) {
    static ulong stamp = 0;
    stamp += 1000;  // far apart: never a double click
    QWindowSystemInterface::handleMouseEvent(top->windowHandle(), stamp, at, top->mapToGlobal(at), held,
                                             Qt::LeftButton, type);
    QWindowSystemInterface::flushWindowSystemEvents();
}

// The centre of target, in its window's coordinates.
inline QPointF centreInWindow(QWidget* target) { return target->mapTo(target->window(), QRectF(target->rect()).center()); }

inline void windowPress(QWidget* top, QPointF at) { windowMouse(top, at, QEvent::MouseButtonPress, Qt::LeftButton); }
inline void windowRelease(QWidget* top, QPointF at) { windowMouse(top, at, QEvent::MouseButtonRelease, Qt::NoButton); }
inline void windowClick(QWidget* target) {
    QWidget* top = target->window();
    const QPointF at = centreInWindow(target);
    windowPress(top, at);
    windowRelease(top, at);
}

}  // namespace qx::test
