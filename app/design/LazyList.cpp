#include "app/design/LazyList.h"

#include "app/design/Accessible.h"
#include "app/core/tv/FirstControl.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace qx {

LazyList::LazyList(int gap, QMargins padding, QWidget* parent)
    : QAbstractScrollArea(parent), gap_(gap), padding_(padding) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);  // its rows are the stops
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    AccessibleFacts list;
    list.role = QAccessible::List;  // the rows that exist, in reading order
    setAccessibleFacts(viewport(), std::move(list));
    verticalScrollBar()->setSingleStep(24);
    tops_.push_back(0);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

LazyList::~LazyList() = default;

void LazyList::setRows(Rows rows) {
    rows_ = std::move(rows);
    tops_.assign(static_cast<std::size_t>(rows_.count) + 1, 0);
    int y = padding_.top();
    for (int i = 0; i < rows_.count; ++i) {
        tops_[static_cast<std::size_t>(i)] = y;
        y += rows_.height(i) + (i + 1 < rows_.count ? gap_ : 0);
    }
    tops_.back() = y;
    // Built rows are matched again by identity: the same row may now stand at another index.
    std::map<std::string, QWidget*> old;
    for (auto& [i, b] : built_) old.emplace(b.identity, b.widget);
    built_.clear();
    updateScrollBar();
    const int top = verticalScrollBar()->value() - kOverscanPx;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + kOverscanPx;
    for (int i = 0; i < rows_.count; ++i) {
        if (tops_[static_cast<std::size_t>(i) + 1] < top) continue;
        if (tops_[static_cast<std::size_t>(i)] > bottom) break;
        std::string id = rows_.identity(i);
        auto it = old.find(id);
        if (it == old.end()) continue;
        built_.emplace(i, Built{std::move(id), it->second});
        old.erase(it);
    }
    for (auto& [id, w] : old) drop(w);
    relayout();
}

QWidget* LazyList::rowWidget(int index) const {
    auto it = built_.find(index);
    return it == built_.end() ? nullptr : it->second.widget;
}

int LazyList::rowTop(int index) const {
    if (index < 0 || index >= rows_.count) return 0;
    return tops_[static_cast<std::size_t>(index)];
}

int LazyList::contentHeight() const { return rows_.count ? tops_.back() + padding_.bottom() : 0; }

void LazyList::scrollToRow(int index) {
    if (index < 0 || index >= rows_.count) return;
    // From the laid-out places: the model behind rows_ may already be changing.
    const int top = tops_[static_cast<std::size_t>(index)];
    const int bottom = tops_[static_cast<std::size_t>(index) + 1] - (index + 1 < rows_.count ? gap_ : 0);
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top - padding_.top());
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height() + padding_.bottom());
}

void LazyList::updateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

void LazyList::drop(QWidget* w) {
    // Later, not now: the row may be the one whose tap led here.
    w->hide();
    w->deleteLater();
}

void LazyList::relayout() {
    const int scroll = verticalScrollBar()->value();
    const int top = scroll - kOverscanPx;
    const int bottom = scroll + viewport()->height() + kOverscanPx;
    const int width = viewport()->width() - padding_.left() - padding_.right();
    // The first row that reaches below the top edge.
    auto first = std::upper_bound(tops_.begin() + 1, tops_.end(), top) - (tops_.begin() + 1);
    int from = static_cast<int>(std::max<std::ptrdiff_t>(0, first));
    int to = from;
    while (to < rows_.count && tops_[static_cast<std::size_t>(to)] <= bottom) ++to;
    for (auto it = built_.begin(); it != built_.end();) {
        if (it->first < from || it->first >= to) {
            drop(it->second.widget);
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    bool made = false;
    for (int i = from; i < to; ++i) {
        auto it = built_.find(i);
        if (it == built_.end()) {
            QWidget* w = rows_.build(i);
            w->setParent(viewport());
            it = built_.emplace(i, Built{rows_.identity(i), w}).first;
            made = true;
        }
        QWidget* w = it->second.widget;
        w->setGeometry(padding_.left(), tops_[static_cast<std::size_t>(i)] - scroll, width, rows_.height(i));
        if (!w->isVisible()) w->show();
    }
    if (made) {
        // A row built now would come last in the Tab order: the rows follow the list, top to bottom.
        std::vector<QWidget*> rows;
        for (auto& [i, b] : built_) rows.push_back(b.widget);
        chainTabOrder(rows, this);
    }
}

void LazyList::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBar();
    relayout();
}

void LazyList::scrollContentsBy(int, int) { relayout(); }

bool LazyList::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::Resize) {
        updateScrollBar();
        relayout();
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void LazyList::focusMoved(QWidget* now) {
    if (!now || !viewport()->isAncestorOf(now)) return;
    for (auto& [i, b] : built_)
        if (b.widget == now || b.widget->isAncestorOf(now)) {
            scrollToRow(i);
            return;
        }
}

}  // namespace qx
