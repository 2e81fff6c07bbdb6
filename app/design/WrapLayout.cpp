#include "app/design/WrapLayout.h"

#include <QWidget>

#include <algorithm>

namespace qx {

WrapLayout::WrapLayout(QWidget* parent, int gap) : QLayout(parent), gap_(gap) { setContentsMargins(0, 0, 0, 0); }

WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* WrapLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize WrapLayout::minimumSize() const {
    // At least the widest item; each item below the one before when that is all there is.
    QSize s;
    for (const QLayoutItem* item : items_) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const {
    // One row of everything.
    int w = 0, h = 0;
    for (const QLayoutItem* item : items_) {
        const QSize s = item->sizeHint();
        w += (w > 0 ? gap_ : 0) + s.width();
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QWidget* owner = parentWidget();
    const bool rtl = owner && owner->layoutDirection() == Qt::RightToLeft;
    int x = 0, y = 0, rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            y += rowHeight + gap_;
            rowHeight = 0;
        }
        if (place) {
            const int left = rtl ? area.right() + 1 - x - s.width() : area.left() + x;
            item->setGeometry(QRect(QPoint(left, area.top() + y), s));
        }
        x += s.width() + gap_;
        rowHeight = std::max(rowHeight, s.height());
    }
    const QMargins m = contentsMargins();
    return y + rowHeight + m.top() + m.bottom();
}

}  // namespace qx
