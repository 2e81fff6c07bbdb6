#pragma once
// The kit's indeterminate progress ring: an accent arc turning once every 1.1 s
// (about a quarter of the ring long) over a faint track, at a given diameter and
// stroke. It costs no frames while nobody sees it.
#include <QColor>
#include <QWidget>

#include <cstdint>

namespace qx {

class AnimationController;

class Spinner : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kTurnMs = 1100;

    explicit Spinner(double diameter, QColor color, double stroke = 3, QWidget* parent = nullptr);
    ~Spinner() override;

    AnimationController* turn() const { return turn_; }
    // The arc's start angle in degrees, clockwise from the top.
    double angle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double diameter_, stroke_;
    QColor color_;
    AnimationController* turn_;
};

}  // namespace qx
