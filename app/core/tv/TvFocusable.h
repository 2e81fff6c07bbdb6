#pragma once
// A tappable wrapper that also works from the keyboard: it takes focus with Tab,
// shows an accent focus ring while focused from the keyboard, and Enter or Space
// activate it like a tap. Taps anywhere in its box count (opaque hit area); the
// click cursor shows only while it has an action, and while it is pressed the
// theme's tap splash colour lies over it. A tap gives the selection haptic, then
// the action. Most list rows and bottom-bar items are built on it.
#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

namespace qx {

class FocusRing;
class TapGesture;

class TvFocusable : public QWidget {
    Q_OBJECT
public:
    // child is taken over (may be null and set later); onTap may be empty (inert).
    explicit TvFocusable(QWidget* child = nullptr, std::function<void()> onTap = {}, QWidget* parent = nullptr);
    ~TvFocusable() override;

    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    void setOnTap(std::function<void()> onTap);
    bool hasAction() const { return static_cast<bool>(onTap_); }
    // Corner radius of the focus ring (default 12).
    void setFocusRadius(double r);
    bool showsFocusRing() const;
    // The press highlight shows (only with an action).
    bool showsSplash() const;
    // The tap splash colour of every instance (the theme installs its own).
    static void setSplashColor(QColor color);
    static QColor splashColor();

    // The same as a completed tap: haptic, then the action (nothing when inert).
    void activate();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateCursor();
    QWidget* child_ = nullptr;
    std::function<void()> onTap_;
    std::unique_ptr<TapGesture> tap_;
    FocusRing* ring_;
};

}  // namespace qx
