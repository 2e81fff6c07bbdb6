#include "app/design/AppLifecycle.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace qx {

AppLifecycle& AppLifecycle::instance() {
    static AppLifecycle* one = new AppLifecycle;  // never freed: widgets may ask during teardown
    return *one;
}

void AppLifecycle::set(Lifecycle s) {
    if (state_ == s) return;
    state_ = s;
    emit changed(s);
}

Lifecycle AppLifecycle::of(const QWidget* window) {
    return window ? of(window->isVisible(), window->isMinimized()) : Lifecycle::hidden;
}

void AppLifecycle::follow(QWidget* window) {
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window) return;
    window->installEventFilter(this);
    set(of(window));
}

void AppLifecycle::reset() {
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
    state_.reset();
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* e) {
    if (watched == window_ && (e->type() == QEvent::Show || e->type() == QEvent::Hide ||
                               e->type() == QEvent::WindowStateChange)) {
        // Read once the event has been handled: visibility and state are final then.
        QPointer<QWidget> w = window_;
        QTimer::singleShot(0, this, [this, w] {
            if (w && w == window_) set(of(w));
        });
    }
    return false;
}

}  // namespace qx
