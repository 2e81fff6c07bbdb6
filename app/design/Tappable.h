#pragma once
// The child inside an opaque hit area (taps anywhere in its box count) with the
// click cursor. With an action, a tap gives the selection haptic, then calls it;
// without one the area is inert (the cursor stays the click cursor). With an
// action it also takes focus with Tab, shows the focus ring while the keyboard
// put the focus there, and Enter or Space act as a tap.
#include <QWidget>

#include <functional>
#include <memory>

namespace qx {

class FocusRing;
class TapGesture;

class Tappable : public QWidget {
    Q_OBJECT
public:
    explicit Tappable(QWidget* child = nullptr, std::function<void()> onTap = {}, QWidget* parent = nullptr);
    ~Tappable() override;

    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    void setOnTap(std::function<void()> onTap);
    bool hasAction() const { return static_cast<bool>(onTap_); }
    bool showsFocusRing() const;
    // Corner radius of the focus ring (default 12).
    void setFocusRadius(double r);
    // Keeps the ring's room free around the child, for a child whose text or icon
    // reaches its edge (a link, a line of text): the ring then never covers it.
    void setRingRoom(bool on);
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
    QWidget* child_ = nullptr;
    std::function<void()> onTap_;
    std::unique_ptr<TapGesture> tap_;
    FocusRing* ring_;
};

}  // namespace qx
