#pragma once
// The window-manager port over the application's top-level Qt window (the
// runner's window here): Qt window calls, flags through QWindow so the window is
// not re-created, the blur, focus, close and state events from an event filter on
// that window alone. Operations on a window that does not exist yet do nothing.
#include "platform/ports/WindowManager.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace qx {

class QtWindowManager final : public QObject, public WindowManager {
public:
    // window: the current top-level window, or nullptr while there is none.
    explicit QtWindowManager(std::function<QWidget*()> window);
    ~QtWindowManager() override;

    QX_WINDOW_MANAGER_OVERRIDES

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window() const;
    void setFlag(int flag, bool on);
    static WindowState stateOf(const QWidget* w);
    void noteState();

    std::function<QWidget*()> window_;
    mutable QPointer<QWidget> watched_;  // the window its event filter sits on
    bool preventClose_ = false;
    bool destroying_ = false;
    WindowState last_;
};

}  // namespace qx
