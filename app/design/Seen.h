#pragma once
// Whether someone can see a view: it is shown in a shown, unminimised and exposed
// window, on the visible tab (TickerMode), while the application is not hidden or
// minimised (AppLifecycle). Repeating animations and periodic repaints run only while it
// holds, so a view nobody sees wakes nothing up. Changes arrive through the
// view's own show and hide events (hiding or minimising a window sends them to
// every view inside it), the tab muting and the lifecycle.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class QWindow;

namespace qx {

class Clock;
class Timer;

class SeenWatch : public QObject {
    Q_OBJECT
public:
    // The one watch of w, made on first use; it lives as long as w.
    static SeenWatch* of(QWidget* w);
    // The condition read now, without a watch.
    static bool seenNow(const QWidget* w);

    bool seen() const { return seen_; }
    // Reads the condition again (changed() when it moved).
    void check();

signals:
    void changed(bool seen);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    explicit SeenWatch(QWidget* w);
    QWidget* widget_;
    QPointer<QWindow> exposure_;  // the window whose expose events are heard
    bool seen_;
};

// A periodic timer of the one clock that runs only while its view is seen: started,
// it ticks while seen and holds no timer otherwise; seen again, it ticks at once
// (what it shows is brought up to date) and then every period.
class SeenTimer {
public:
    SeenTimer(QWidget* view, Clock& clock, std::int64_t periodMs, std::function<void()> onTick);
    ~SeenTimer();
    SeenTimer(const SeenTimer&) = delete;
    SeenTimer& operator=(const SeenTimer&) = delete;

    void start();
    void stop();
    bool started() const { return started_; }
    // A clock timer is running now.
    bool ticking() const;

private:
    void follow();
    SeenWatch* watch_;
    std::unique_ptr<Timer> timer_;
    std::int64_t periodMs_;
    std::function<void()> onTick_;
    QMetaObject::Connection link_;
    bool started_ = false;
    bool held_ = false;  // started, but not seen
};

}  // namespace qx
