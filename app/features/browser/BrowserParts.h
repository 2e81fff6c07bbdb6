#pragma once
// Small widgets the browser's bars and pages share: an icon button (with a
// disabled look and an optional count badge), a spinner and a thin load bar.
#include "app/design/Icons.h"

#include <QWidget>

#include <functional>
#include <string_view>

namespace qx {

class AnimationController;
class FocusRing;

namespace browser {

// tr() of key as a QString.
QString qtr(std::string_view key);

class IconButton : public QWidget {
    Q_OBJECT
public:
    IconButton(QXIcon icon, QString tooltip, std::function<void()> onTap, QSize size = {36, 36},
               QWidget* parent = nullptr);

    void setIcon(QXIcon icon);
    QXIcon icon() const { return icon_; }
    void setColor(QRgb color);
    // A disabled button is dimmed, shows the plain pointer and does nothing.
    void setActive(bool active);
    bool active() const { return active_; }
    void setBadge(int count);  // 0: none
    int badge() const { return badge_; }
    void click();  // as a tap (tests, the gallery)
    bool showsFocusRing() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    // Tab reaches an enabled button (a click leaves the focus where it was); Enter or Space press it.
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QXIcon icon_;
    std::function<void()> onTap_;
    QRgb color_;
    bool active_ = true;
    bool hover_ = false;
    bool pressed_ = false;
    int badge_ = 0;
    FocusRing* ring_;
};

// A turning arc, moving only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size, QRgb color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    AnimationController* turn_;
    QRgb color_;
};

// A bar of the given thickness: determinate at a fraction, or a moving stripe.
class LoadBar : public QWidget {
    Q_OBJECT
public:
    LoadBar(double thickness, QRgb color, QWidget* parent = nullptr);
    // value below 0: indeterminate.
    void setValue(double value);
    double value() const { return value_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void follow();
    double thickness_;
    QRgb color_;
    double value_ = 0;
    AnimationController* sweep_;
};

}  // namespace browser
}  // namespace qx
