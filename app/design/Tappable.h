#pragma once
// The child inside an opaque hit area (taps anywhere in its box count) with the
// click cursor. With an action, a tap gives the selection haptic, then calls it;
// without one the area is inert (the cursor stays the click cursor).
#include <QWidget>

#include <functional>
#include <memory>

namespace qx {

class TapGesture;

class Tappable : public QWidget {
    Q_OBJECT
public:
    explicit Tappable(QWidget* child = nullptr, std::function<void()> onTap = {}, QWidget* parent = nullptr);
    ~Tappable() override;

    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    bool hasAction() const { return static_cast<bool>(onTap_); }
    // The same as a completed tap: haptic, then the action (nothing when inert).
    void activate();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QWidget* child_ = nullptr;
    std::function<void()> onTap_;
    std::unique_ptr<TapGesture> tap_;
};

}  // namespace qx
