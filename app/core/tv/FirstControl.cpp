#include "app/core/tv/FirstControl.h"

#include <QAbstractScrollArea>
#include <QWidget>

namespace qx {

namespace {

bool takesKeyboard(QWidget* w, QWidget* root) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root) && !w->focusProxy();
}

}  // namespace

std::vector<QWidget*> tabStopsIn(QWidget* root) {
    std::vector<QWidget*> out;
    if (!root) return out;
    // The focus chain is the Tab order; it runs through the whole window and back.
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain())
        if (root->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) out.push_back(w);
    return out;
}

void chainTabOrder(const std::vector<QWidget*>& parts, QWidget* after) {
    QWidget* prev = after && (after->focusPolicy() & Qt::TabFocus) ? after : nullptr;
    auto chain = [&prev](QWidget* w) {
        if (prev) QWidget::setTabOrder(prev, w);
        prev = w;
    };
    for (QWidget* part : parts) {
        if (!part) continue;
        if ((part->focusPolicy() & Qt::TabFocus) && !part->focusProxy()) chain(part);
        for (QWidget* w : tabStopsIn(part)) chain(w);
    }
}

QWidget* firstControl(QWidget* root) {
    QWidget* area = nullptr;
    for (QWidget* w : tabStopsIn(root)) {
        if (!takesKeyboard(w, root)) continue;
        if (qobject_cast<QAbstractScrollArea*>(w)) {
            if (!area) area = w;
            continue;
        }
        return w;
    }
    return area;
}

bool focusFirstControl(QWidget* root) {
    if (!root || !root->isEnabled()) return false;
    QWidget* target = firstControl(root);
    if (!target && (root->focusPolicy() & Qt::TabFocus)) target = root;
    if (!target) return false;
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

bool focusNewPage(QWidget* page) {
    if (!page) return false;
    QWidget* own = page->focusWidget();
    if (own && own != page && page->isAncestorOf(own) && takesKeyboard(own, page) &&
        !qobject_cast<QAbstractScrollArea*>(own)) {
        own->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return focusFirstControl(page);
}

}  // namespace qx
