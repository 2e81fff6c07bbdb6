#pragma once
// The tap of every tappable view: a left press inside the view, released inside
// it, is a tap; leaving the view while pressed cancels that press for good, so a
// press dragged away calls nothing. The owner forwards its mouse events.
#include <functional>

class QMouseEvent;
class QWidget;

namespace qx {

class TapGesture {
public:
    std::function<void()> onDown;    // the press started
    std::function<void()> onUp;      // the press ended, tap or not (scale back, ...)
    std::function<void()> onTap;     // a completed tap

    bool pressed() const { return pressed_; }

    // Each returns whether the event was used.
    bool press(QWidget& owner, QMouseEvent& e);
    bool move(QWidget& owner, QMouseEvent& e);
    bool release(QWidget& owner, QMouseEvent& e);
    // The press cannot end as a tap any more (focus lost, hidden, grab taken away).
    void cancel();

private:
    bool pressed_ = false;
};

}  // namespace qx
