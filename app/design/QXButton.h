#pragma once
// The kit's button: 50 px high, as wide as its parent allows, radius 14, the label
// centred in 15 px extra-bold. Primary: the accent gradient with a soft accent
// shadow and on-accent text; secondary: card fill, hairline border, normal text.
// A press scales it to 0.97 over 110 ms; a completed tap gives the selection
// haptic, then calls onTap. There is no disabled look: a busy caller ignores taps.
#include "app/core/tv/FocusRing.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace qx {

class AnimationController;
class TapGesture;

class QXButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;

    QXButton(QString label, std::function<void()> onTap, bool secondary = false, QWidget* parent = nullptr);
    ~QXButton() override;

    void setLabel(QString label);
    QString label() const { return label_; }
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    bool secondary() const { return secondary_; }
    double scale() const;
    // The focus outline shows only for focus the keyboard gave.
    bool focusShown() const { return hasFocus() && focus_.shown(); }
    // The same as a completed tap (assistive technology presses it this way).
    void activate() { tapped(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void tapped();
    KeyboardFocus focus_;
    QString label_;
    std::function<void()> onTap_;
    bool secondary_;
    AnimationController* scale_;
    std::unique_ptr<TapGesture> tap_;
};

}  // namespace qx
