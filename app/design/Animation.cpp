#include "app/design/Animation.h"

#include "base/async/Clock.h"
#include "app/design/Seen.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qx {

namespace curves {

namespace {
// y of the cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2) at x = t.
double bezier(double x1, double y1, double x2, double y2, double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    auto at = [](double a, double b, double m) {
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        if (at(x1, x2, mid) < t) lo = mid;
        else hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
}
}  // namespace

double linear(double t) { return std::clamp(t, 0.0, 1.0); }
double easeOut(double t) { return bezier(0.25, 0.1, 0.25, 1.0, t); }
double easeOutCubic(double t) {
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u * u;
}
double easeOutBack(double t) { return bezier(0.175, 0.885, 0.32, 1.275, t); }
double fastOutSlowIn(double t) { return bezier(0.4, 0.0, 0.2, 1.0, t); }
double easeInOut(double t) { return bezier(0.42, 0.0, 0.58, 1.0, t); }

}  // namespace curves

namespace detail {

// One frame timer per clock for every controller that moves, so two animations on one screen
// wake the loop together and their repaints land in one paint. It runs at the shortest frame
// interval among them; a controller with a longer one ticks on the frames its interval has passed.
class FrameTicker {
public:
    explicit FrameTicker(Clock& clock) : clock_(clock), timer_(clock) {}

    static FrameTicker& of(Clock& clock) {
        static auto* all = new std::unordered_map<Clock*, std::unique_ptr<FrameTicker>>;  // never freed
        auto& t = (*all)[&clock];
        if (!t) t = std::make_unique<FrameTicker>(clock);
        return *t;
    }

    bool has(const AnimationController* c) const { return find(c) != live_.end(); }
    void add(AnimationController* c) {
        if (has(c)) return;
        live_.push_back({c, clock_.monotonicMs()});
        retime();
    }
    void remove(const AnimationController* c) {
        const auto it = find(c);
        if (it == live_.end()) return;
        live_.erase(it);
        retime();
    }
    // A controller's interval changed.
    void retime() {
        std::int64_t period = 0;
        for (const Live& l : live_) period = period ? std::min(period, l.c->frameInterval()) : l.c->frameInterval();
        if (period == period_ && (period == 0) != timer_.isActive()) return;
        period_ = period;
        if (period) timer_.startPeriodic(period, [this] { frame(); });
        else timer_.stop();
    }

private:
    struct Live {
        AnimationController* c;
        std::int64_t lastMs;
    };
    std::vector<Live>::iterator find(const AnimationController* c) {
        return std::find_if(live_.begin(), live_.end(), [c](const Live& l) { return l.c == c; });
    }
    std::vector<Live>::const_iterator find(const AnimationController* c) const {
        return std::find_if(live_.begin(), live_.end(), [c](const Live& l) { return l.c == c; });
    }
    void frame() {
        const std::int64_t now = clock_.monotonicMs();
        std::vector<AnimationController*> due;  // a tick may start or stop others
        for (Live& l : live_)
            if (now - l.lastMs >= l.c->frameInterval() - period_ / 2) {
                l.lastMs = now;
                due.push_back(l.c);
            }
        for (AnimationController* c : due)
            if (has(c)) c->tick();
    }
    Clock& clock_;
    Timer timer_;
    std::int64_t period_ = 0;
    std::vector<Live> live_;
};

}  // namespace detail

AnimationController::AnimationController(std::int64_t durationMs, QObject* parent, double lower, double upper,
                                         Clock* clock)
    : QObject(parent),
      clock_(clock ? *clock : Clock::instance()),
      host_(qobject_cast<QWidget*>(parent)),
      durationMs_(std::max<std::int64_t>(1, durationMs)),
      lower_(lower),
      upper_(upper),
      value_(lower) {}

AnimationController::~AnimationController() { detail::FrameTicker::of(clock_).remove(this); }

void AnimationController::setHost(QWidget* host) {
    if (host == host_) return;
    if (watch_) disconnect(watch_, nullptr, this, nullptr);
    watch_ = nullptr;
    host_ = host;
    follow();
}

bool AnimationController::isTicking() const { return detail::FrameTicker::of(clock_).has(this); }

void AnimationController::setFrameInterval(std::int64_t ms) {
    ms = std::max<std::int64_t>(kFrameMs, ms);
    if (ms == frameMs_) return;
    frameMs_ = ms;
    auto& frames = detail::FrameTicker::of(clock_);
    if (frames.has(this)) frames.retime();
}

// A run to a target always ticks (it ends by itself and others wait for its end); a repeat ticks
// only while its host is seen.
void AnimationController::follow() {
    bool run = mode_ == Mode::toTarget;
    if (mode_ == Mode::repeat || mode_ == Mode::pingPong) {
        if (host_ && !watch_) {
            watch_ = SeenWatch::of(host_);
            connect(watch_, &SeenWatch::changed, this, [this] { follow(); });
        }
        run = !host_ || (watch_ && watch_->seen());
    }
    auto& frames = detail::FrameTicker::of(clock_);
    if (run) frames.add(this);
    else frames.remove(this);
}

void AnimationController::apply(double v) {
    v = std::clamp(v, lower_, upper_);
    if (v == value_) return;
    value_ = v;
    emit valueChanged(value_);
}

void AnimationController::setValue(double v) {
    stop();
    apply(v);
}

void AnimationController::forward() { animateTo(upper_); }
void AnimationController::reverse() { animateTo(lower_); }

void AnimationController::animateTo(double target) {
    value_ = value();
    from_ = value_;
    target_ = std::clamp(target, lower_, upper_);
    if (from_ == target_) {
        stop();
        emit finished();
        return;
    }
    start(Mode::toTarget);
}

void AnimationController::repeat(bool pingPong) {
    if (mode_ == Mode::repeat && !pingPong) return;
    if (mode_ == Mode::pingPong && pingPong) return;
    value_ = value();
    from_ = value_;
    start(pingPong ? Mode::pingPong : Mode::repeat);
}

void AnimationController::stop() {
    value_ = value();
    mode_ = Mode::idle;
    follow();
}

void AnimationController::start(Mode mode) {
    mode_ = mode;
    startMs_ = clock_.monotonicMs();
    follow();
}

double AnimationController::valueAt(std::int64_t nowMs, bool* done) const {
    if (done) *done = false;
    const double range = upper_ - lower_;
    const double elapsed = static_cast<double>(nowMs - startMs_);
    const double perMs = range / static_cast<double>(durationMs_);  // value units per ms
    switch (mode_) {
        case Mode::idle:
            return value_;
        case Mode::toTarget: {
            const double span = target_ - from_;
            if (elapsed >= std::abs(span) / perMs) {
                if (done) *done = true;
                return target_;
            }
            return from_ + (span > 0 ? 1 : -1) * elapsed * perMs;
        }
        case Mode::repeat: {
            // First lap from where it stood, then whole laps from lower.
            const double first = (upper_ - from_) / perMs;
            if (elapsed < first) return from_ + elapsed * perMs;
            return lower_ + std::fmod(elapsed - first, static_cast<double>(durationMs_)) * perMs;
        }
        case Mode::pingPong: {
            // Up from where it stood, then down and up whole ranges.
            const double first = (upper_ - from_) / perMs;
            if (elapsed < first) return from_ + elapsed * perMs;
            const double d = static_cast<double>(durationMs_);
            const double t = std::fmod(elapsed - first, 2 * d);
            return t < d ? upper_ - t * perMs : lower_ + (t - d) * perMs;
        }
    }
    return value_;
}

double AnimationController::value() const {
    return mode_ == Mode::idle ? value_ : std::clamp(valueAt(clock_.monotonicMs(), nullptr), lower_, upper_);
}

void AnimationController::tick() {
    if (mode_ == Mode::idle) return;
    bool done = false;
    const double v = std::clamp(valueAt(clock_.monotonicMs(), &done), lower_, upper_);
    if (done) {
        stop();
        apply(v);
        emit finished();
        return;
    }
    if (mode_ == Mode::repeat && v != value_) {
        value_ = v;
        emit valueChanged(value_);
        return;
    }
    apply(v);
}

}  // namespace qx
