#pragma once
// The application's lifecycle as the screens see it: resumed (shown and not
// minimised), minimised, or hidden (not shown, e.g. only the tray icon left).
// It comes from the window the person sees: the boot view gives it what the
// window manager says of that window (on Windows the host window, which the
// hosted view cannot watch), or, without one, it follows a Qt window itself.
// Focus changes alone change nothing. Unknown until a window is followed or a
// state is set.
#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace qx {

enum class Lifecycle { resumed, minimized, hidden };

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();

    std::optional<Lifecycle> state() const { return state_; }
    bool isResumed() const { return state_ == Lifecycle::resumed; }
    // Announces s when it differs from the current state.
    void set(Lifecycle s);
    // Follows window's show, hide and minimise from now on (the state is read at once).
    void follow(QWidget* window);
    // Back to unknown, following nothing (tests).
    void reset();

    static Lifecycle of(const QWidget* window);
    static Lifecycle of(bool visible, bool minimized) {
        if (!visible) return Lifecycle::hidden;
        return minimized ? Lifecycle::minimized : Lifecycle::resumed;
    }

signals:
    void changed(qx::Lifecycle state);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    AppLifecycle() = default;
    std::optional<Lifecycle> state_;
    QPointer<QWidget> window_;
};

}  // namespace qx
