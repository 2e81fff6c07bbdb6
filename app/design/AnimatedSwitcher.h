#pragma once
// Shows one child and animates a change of it: the new child fades in (and, with
// a slide, rises from that share of its height below its place) while the old
// one leaves the reverse way and is deleted. Children fill the switcher. Where
// animations are muted the change is immediate.
#include <QWidget>

#include <cstdint>

namespace qx {

class AnimationController;

class AnimatedSwitcher : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedSwitcher(std::int64_t durationMs, double slide = 0, QWidget* parent = nullptr);
    ~AnimatedSwitcher() override;

    // Takes child over (null: nothing shown); the shown one leaves.
    void setChild(QWidget* child);
    QWidget* current() const { return current_; }
    QWidget* leaving() const { return leaving_; }
    AnimationController* controller() const { return ctrl_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void apply();
    void finish();
    double slide_;
    AnimationController* ctrl_;
    QWidget* current_ = nullptr;
    QWidget* leaving_ = nullptr;
};

}  // namespace qx
