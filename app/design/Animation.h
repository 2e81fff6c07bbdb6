#pragma once
// Animation controllers of the kit, driven by the one clock (so tests run them in
// virtual time): a value between two bounds that runs forward, back, to a target
// or repeats, ticking about 60 times a second while it moves. Every moving
// controller of a clock ticks from one shared frame timer, so one frame repaints
// them together. A repeat hosted by a view (its parent widget) ticks only while
// the view is seen (SeenWatch); its value follows the clock all the same, so it
// is back in phase when the view shows again. And the curves.
#include <QObject>
#include <QPointer>

#include <cstdint>

class QWidget;

namespace qx {

class Clock;
class SeenWatch;

namespace detail {
class FrameTicker;
}

namespace curves {
double linear(double t);
double easeOut(double t);       // cubic Bézier (0.25, 0.1, 0.25, 1.0)
double easeOutCubic(double t);  // 1 - (1 - t)^3
double easeOutBack(double t);   // cubic Bézier (0.175, 0.885, 0.32, 1.275): a slight overshoot
double fastOutSlowIn(double t); // cubic Bézier (0.4, 0.0, 0.2, 1.0)
double easeInOut(double t);     // cubic Bézier (0.42, 0.0, 0.58, 1.0)
}  // namespace curves

class AnimationController : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kFrameMs = 16;

    // durationMs is the time of the whole range lower..upper.
    explicit AnimationController(std::int64_t durationMs, QObject* parent = nullptr, double lower = 0.0,
                                 double upper = 1.0, Clock* clock = nullptr);  // null: the process clock
    ~AnimationController() override;

    // Exact for the clock's current time, also between two frames.
    double value() const;
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    std::int64_t duration() const { return durationMs_; }
    bool isAnimating() const { return mode_ != Mode::idle; }
    // The value as a share of the range, 0..1.
    double unit() const { return upper_ > lower_ ? (value() - lower_) / (upper_ - lower_) : 0.0; }

    // Stops and jumps to v (clamped).
    void setValue(double v);
    // Runs to upper / lower / target, at the speed at which the whole range takes the duration.
    void forward();
    void reverse();
    void animateTo(double target);
    // From `from` to upper, restarting from lower each time; with pingPong up and down instead.
    void repeat(bool pingPong = false);
    // Stops where it is (no finished signal).
    void stop();
    // The view whose visibility gates repeats; the parent widget unless set.
    void setHost(QWidget* host);
    // A frame timer runs for this controller now (a hidden host's repeat has none).
    bool isTicking() const;
    // Time between two ticks, kFrameMs (about 60 a second) unless a slow look needs fewer.
    void setFrameInterval(std::int64_t ms);
    std::int64_t frameInterval() const { return frameMs_; }

signals:
    void valueChanged(double value);
    // A run to a target reached it (forward, reverse, animateTo).
    void finished();

private:
    friend class detail::FrameTicker;
    enum class Mode { idle, toTarget, repeat, pingPong };
    void start(Mode mode);
    void follow();
    void tick();
    double valueAt(std::int64_t nowMs, bool* done) const;
    void apply(double v);

    Clock& clock_;
    QPointer<QWidget> host_;
    QPointer<SeenWatch> watch_;
    std::int64_t durationMs_;
    double lower_, upper_;
    double value_;
    Mode mode_ = Mode::idle;
    double from_ = 0, target_ = 0;
    std::int64_t startMs_ = 0;
    std::int64_t frameMs_ = kFrameMs;
};

}  // namespace qx
