#pragma once
// The large round connect button: off, busy and on looks in a 210 px box, with a
// breathing glow while on, two ripple rings and a progress ring while busy, and a
// press-in. It decides nothing: a completed tap gives the medium haptic and calls
// onTap in every look. The widget is larger than the box by kGlowMargin on each
// side so the outer glow is not cut; only the box takes taps.
#include "app/core/tv/FocusRing.h"
#include "app/design/LayerCache.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qx {

class AnimationController;
class TapGesture;

// What one frame draws, from the fields and the controllers' values (pure, for tests and painting).
struct PowerButtonLook {
    double breath = 0;                // b: 0.5 + 0.5 breathe when on, else 0
    double outerRingOpacity = 0;      // accent opacity of the outer ring when on
    double outerGlowOpacity = 0;      // 0 when off
    bool ripples = false;
    double ripplePhase[2] = {0, 0};
    bool determinate = false;         // progress > 0.01
    double progressValue = 0;         // clamped 0..1
    std::optional<QString> percent;   // "63%" when determinate
    double ringRotationDeg = 0;
};
PowerButtonLook powerButtonLook(bool on, bool busy, double progress, double breathe, double ripple);
// progress x 100 rounded half away from zero, then "%".
QString percentText(double progress);

class PowerButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 210;
    static constexpr int kGlowMargin = 64;

    explicit PowerButton(std::function<void()> onTap, QWidget* parent = nullptr);
    ~PowerButton() override;

    // The owner's state at every rebuild; re-synchronises the animations.
    void setState(bool on, bool busy, double progress);
    bool on() const { return on_; }
    bool busy() const { return busy_; }
    double progress() const { return progress_; }
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    // The same as a completed tap (assistive technology presses it this way).
    void activate() { tapped(); }
    // Draws the whole button, glow included, at this fraction of its size (a
    // compact host such as the tray flyout); 1 by default.
    void setFitScale(double scale);
    double fitScale() const { return fit_; }

    PowerButtonLook look() const;
    double pressScale() const;
    // 0 = the off core, 1 = the on core (animated over 380 ms).
    double coreMix() const;
    AnimationController* breathe() const { return breathe_; }
    AnimationController* ripple() const { return ripple_; }
    AnimationController* press() const { return press_; }

    QSize sizeHint() const override;
    QRect boxRect() const;
    // The accent ring around the button while the keyboard put the focus on it.
    bool showsFocusRing() const { return hasFocus() && keyboardFocus_.shown(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void syncAnim();
    void tapped();
    // The picture shows the breath in steps.
    static constexpr int kBreathSteps = 19;
    static int breathStep(double breathe);
    std::function<void()> onTap_;
    bool on_ = false, busy_ = false;
    double progress_ = 0;
    double fit_ = 1.0;
    AnimationController* breathe_;
    AnimationController* ripple_;
    AnimationController* press_;
    AnimationController* core_;
    std::unique_ptr<TapGesture> tap_;
    LayerCache ringLayer_, coreLayer_;
    double shownBreathe_ = 0;  // the breath the picture shows
    KeyboardFocus keyboardFocus_;
};

}  // namespace qx
