#pragma once
// The kit's on/off controls: a switch (track and knob, accent when on) and a
// check box. Both flip on a click (or Space or Enter when focused), call onChanged with
// the new value and keep showing it; the owner sets the value it accepts with
// setChecked. A disabled control is dimmed and ignores input.
#include "app/core/tv/FocusRing.h"

#include <QWidget>

#include <functional>

namespace qx {

class QXToggle : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(bool)>;

    bool isChecked() const { return checked_; }
    void setChecked(bool on);
    void setOnChanged(Changed onChanged) { onChanged_ = std::move(onChanged); }
    // A click, as the person makes it: ignored when disabled.
    void toggle();
    // Focus the keyboard gave: the only focus that is drawn.
    bool focusShown() const { return hasFocus() && focus_.shown(); }

protected:
    QXToggle(bool checked, Changed onChanged, QWidget* parent);
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    KeyboardFocus focus_;
    bool checked_;
    Changed onChanged_;
};

// Left out of keyboard focus (the row around it is the focus target) unless its
// owner gives it a focus policy; then it draws an accent ring when focused.
class QXSwitch : public QXToggle {
    Q_OBJECT
public:
    explicit QXSwitch(bool checked = false, Changed onChanged = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 26}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

class QXCheck : public QXToggle {
    Q_OBJECT
public:
    explicit QXCheck(bool checked = false, Changed onChanged = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace qx
