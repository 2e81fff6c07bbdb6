#pragma once
// Arrow keys inside a group of controls (a bar of tabs, a list of rows): with
// the focus on one of the group's controls, an arrow moves it to the nearest
// control on screen in that direction, so the keys follow the layout (in a
// right-to-left layout Right goes to the control drawn to the right). A row
// group takes Up and Down, a bar Left and Right; an arrow with nowhere to go is
// left to the widgets around (a list still scrolls).
#include <QObject>

class QWidget;

namespace qx {

class ArrowFocus : public QObject {
    Q_OBJECT
public:
    // The filter lives with group.
    static ArrowFocus* install(QWidget* group, Qt::Orientation orientation);

    // The control that an arrow key moves to from the one focused now, or null.
    QWidget* target(int key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    ArrowFocus(QWidget* group, Qt::Orientation orientation);
    QWidget* group_;
    Qt::Orientation orientation_;
};

}  // namespace qx
