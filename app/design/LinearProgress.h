#pragma once
// The kit's linear progress bar: a rounded accent fill over a hairline track, or,
// while the share is unknown, an accent segment that sweeps across on the one
// clock (it moves only while the bar is on screen).
#include <QWidget>

#include <cstdint>

namespace qx {

class AnimationController;

class LinearProgress : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 6;
    static constexpr std::int64_t kSweepMs = 1400;

    explicit LinearProgress(QWidget* parent = nullptr);

    // 0..1; 0 or less shows the indeterminate sweep.
    void setValue(double value);
    double value() const { return value_; }
    bool indeterminate() const { return value_ <= 0; }
    // Where the sweeping segment is, 0..1 (tests and pictures).
    double sweep() const;

    QSize sizeHint() const override { return {200, kHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void updateSweep();
    double value_ = 0;
    AnimationController* sweep_;
};

}  // namespace qx
