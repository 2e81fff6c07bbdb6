#pragma once
// The overlay of a tappable view, drawn over its child so a child that fills the
// box does not hide it: the accent focus ring while the view holds focus that the
// keyboard gave it, and the tap splash while it is pressed. The owner forwards its
// focus events and press changes; the overlay follows the owner's size.
#include <QWidget>

class QFocusEvent;
class QKeyEvent;

namespace qx {

// Whether a control's focus is the keyboard's: a shortcut, or Tab or a move the
// program made while the person's last input was a key (not a click, and not
// before any input at all); coming back with its window it keeps what it had
// unless the pointer was used meanwhile. Only such focus is drawn.
class KeyboardFocus {
public:
    KeyboardFocus();  // starts following the input, so the first Tab is seen
    void in(const QFocusEvent& e);
    void out(const QFocusEvent& e);
    bool shown() const { return shown_; }

private:
    bool shown_ = false;
    bool whenInactive_ = false;
};

class FocusRing : public QWidget {
public:
    // The ring runs along its owner's edge, this deep; a control keeps kRoom free
    // around what it shows, so the ring never lies over its text or icon.
    static constexpr int kRingWidth = 2;
    static constexpr int kRoom = kRingWidth + 2;

    explicit FocusRing(QWidget* owner);

    void setRadius(double r);
    void setPressed(bool pressed);
    void focusIn(const QFocusEvent& e);
    void focusOut(const QFocusEvent& e);
    // Follows the owner's box and stays on top of the owner's children.
    void sync();

    bool ringShown() const { return ring_.shown() && isVisibleTo(parentWidget()); }
    bool splashShown() const { return pressed_ && isVisibleTo(parentWidget()); }

    // The tap splash colour of every instance (the theme installs its own).
    static void setSplashColor(QColor color);
    static QColor splashColor();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_ = 12;
    KeyboardFocus ring_;
    bool pressed_ = false;
};

// A key that presses the focused control: Return, Enter, Space or Select, not held.
bool isPressKey(const QKeyEvent& e);

// Where a control draws its keyboard focus, in its own coordinates: its whole
// rectangle unless it said otherwise (a toast rings its action, not its glow).
void setFocusBox(QWidget* w, const QRect& box);
QRect focusBox(const QWidget* w);

// The person's last input to the application: a key, or a pointer (a press of a
// mouse button, a touch, the wheel). Followed from the first call on.
enum class LastInput { none, keyboard, pointer };
LastInput lastInput();
// What lastInput() says now, for a test (the following goes on).
void setLastInputForTest(LastInput input);

}  // namespace qx
