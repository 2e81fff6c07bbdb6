#include "app/design/Seen.h"

#include "base/async/Clock.h"
#include "app/design/AppLifecycle.h"
#include "app/design/TickerMode.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace qx {

namespace {
constexpr const char* kWatchName = "qxSeenWatch";
}  // namespace

SeenWatch* SeenWatch::of(QWidget* w) {
    if (!w) return nullptr;
    if (auto* found = w->findChild<SeenWatch*>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly))
        return found;
    return new SeenWatch(w);
}

bool SeenWatch::seenNow(const QWidget* w) {
    if (!w || !w->isVisible()) return false;
    if (const QWidget* top = w->window()) {
        if (top->isMinimized()) return false;
        // A window on screen that is not exposed (unmapped by the desktop) shows nothing either.
        const QWindow* h = top->windowHandle();
        if (h && !top->testAttribute(Qt::WA_DontShowOnScreen) && !h->isExposed()) return false;
    }
    const auto life = AppLifecycle::instance().state();
    if (life && *life != Lifecycle::resumed) return false;
    return TickerMode::enabledAt(w);
}

SeenWatch::SeenWatch(QWidget* w) : QObject(w), widget_(w), seen_(seenNow(w)) {
    setObjectName(QString::fromLatin1(kWatchName));
    w->installEventFilter(this);
    check();
    TickerMode::watch(w, [this](bool) { check(); });
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this, [this] { check(); });
}

void SeenWatch::check() {
    // The window's expose events come to its QWindow, not to the views inside it.
    QWindow* h = widget_->window() ? widget_->window()->windowHandle() : nullptr;
    if (h != exposure_) {
        if (exposure_) exposure_->removeEventFilter(this);
        exposure_ = h;
        if (h) h->installEventFilter(this);
    }
    const bool now = seenNow(widget_);
    if (now == seen_) return;
    seen_ = now;
    emit changed(now);
}

bool SeenWatch::eventFilter(QObject* watched, QEvent* e) {
    // Hiding or minimising a window sends Hide to every shown view inside it, showing it Show.
    if (watched == widget_ &&
        (e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::WindowStateChange))
        check();
    else if (watched == exposure_ && e->type() == QEvent::Expose)
        check();
    return false;
}

SeenTimer::SeenTimer(QWidget* view, Clock& clock, std::int64_t periodMs, std::function<void()> onTick)
    : watch_(SeenWatch::of(view)), timer_(std::make_unique<Timer>(clock)), periodMs_(periodMs),
      onTick_(std::move(onTick)) {
    link_ = QObject::connect(watch_, &SeenWatch::changed, watch_, [this](bool) { follow(); });
}

SeenTimer::~SeenTimer() { QObject::disconnect(link_); }

void SeenTimer::start() {
    started_ = true;
    follow();
}

void SeenTimer::stop() {
    started_ = false;
    held_ = false;
    timer_->stop();
}

bool SeenTimer::ticking() const { return timer_->isActive(); }

void SeenTimer::follow() {
    const bool run = started_ && watch_->seen();
    if (run && !timer_->isActive()) {
        timer_->startPeriodic(periodMs_, [this] {
            if (onTick_) onTick_();
        });
        if (std::exchange(held_, false) && onTick_) onTick_();
    } else if (!run) {
        held_ = started_;
        timer_->stop();
    }
}

}  // namespace qx
