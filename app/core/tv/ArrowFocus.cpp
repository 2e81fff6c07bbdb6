/*
 * Moves the keyboard focus between the widgets of a group with the arrow keys of one axis. The
 * filter sits on the group itself, so it sees a key press only when the focused child has left it
 * unhandled and Qt passes it up; a child that uses arrows itself keeps them. target picks the
 * nearest widget in that direction, and without one the event goes on as usual.
 */
#include "app/core/tv/ArrowFocus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <limits>

namespace qx {

ArrowFocus::ArrowFocus(QWidget* group, Qt::Orientation orientation)
    : QObject(group), group_(group), orientation_(orientation) {}

ArrowFocus* ArrowFocus::install(QWidget* group, Qt::Orientation orientation) {
    // The group is the parent and deletes the filter with itself.
    auto* f = new ArrowFocus(group, orientation);
    group->installEventFilter(f);
    return f;
}

QWidget* ArrowFocus::target(int key) const {
    const bool horizontal = orientation_ == Qt::Horizontal;
    int dir = 0;
    if (horizontal && key == Qt::Key_Left) dir = -1;
    if (horizontal && key == Qt::Key_Right) dir = 1;
    if (!horizontal && key == Qt::Key_Up) dir = -1;
    if (!horizontal && key == Qt::Key_Down) dir = 1;
    QWidget* from = QApplication::focusWidget();
    if (!dir || !from || !group_->isAncestorOf(from)) return nullptr;

    // Group coordinates make widgets at different nesting depths comparable.
    auto boxOf = [this](QWidget* w) { return QRect(w->mapTo(group_, QPoint(0, 0)), w->size()); };
    const QRect at = boxOf(from);
    QWidget* best = nullptr;
    long long bestScore = std::numeric_limits<long long>::max();
    for (QWidget* w : group_->findChildren<QWidget*>()) {
        if (w == from || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(group_)) continue;
        const QRect box = boxOf(w);
        // Along the keys' axis: how far ahead; across it: how far off the line.
        const int ahead = horizontal ? box.center().x() - at.center().x() : box.center().y() - at.center().y();
        const int off = horizontal ? std::abs(box.center().y() - at.center().y())
                                   : std::abs(box.center().x() - at.center().x());
        if (ahead * dir <= 0) continue;
        // A bar's neighbour shares its line; a list's next row may sit anywhere across.
        if (horizontal && (box.bottom() < at.top() || box.top() > at.bottom())) continue;
        // Distance ahead weighs four times the sideways offset: 20 ahead and 50 off gives 130,
        // which loses to 30 ahead and 0 off with 120. On a tie the first one found stays.
        const long long score = static_cast<long long>(ahead * dir) * 4 + off;
        if (score < bestScore) {
            bestScore = score;
            best = w;
        }
    }
    return best;
}

bool ArrowFocus::eventFilter(QObject* watched, QEvent* e) {
    if (watched == group_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Arrow keys may carry the keypad flag, so it is ignored; with Shift, Ctrl or another
        // modifier the key is left alone.
        if (k->modifiers() & ~Qt::KeypadModifier) return false;
        if (QWidget* to = target(k->key())) {
            to->setFocus(k->key() == Qt::Key_Left || k->key() == Qt::Key_Up ? Qt::BacktabFocusReason
                                                                            : Qt::TabFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace qx
