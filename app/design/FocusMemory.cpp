#include "app/design/FocusMemory.h"

#include "app/core/tv/ActingControl.h"
#include "app/core/tv/FirstControl.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QVariant>

#include <vector>

namespace qx {

namespace {

constexpr const char* kFocusKey = "qxFocusKey";

// Shown inside scope, or about to be: a widget just put into a layout is shown by it on the next turn.
bool showsIn(const QWidget* w, const QWidget* scope) {
    for (const QWidget* p = w; p && p != scope; p = p->parentWidget()) {
        if (p->isHidden() && p->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
        if (p->isWindow()) return false;
    }
    return true;
}

bool takesKeyboard(const QWidget* w, const QWidget* scope) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && showsIn(w, scope) && !w->focusProxy();
}

// Shows now what its layout would show on the next turn, so the focus lands on a shown widget.
void showPending(QWidget* w, QWidget* scope) {
    std::vector<QWidget*> chain;
    for (QWidget* p = w; p && p != scope; p = p->parentWidget()) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->isHidden()) (*it)->show();
}

// The scope's Tab stops that can take the keyboard now, in Tab order.
std::vector<QWidget*> stops(QWidget* scope) {
    std::vector<QWidget*> out;
    for (QWidget* w : tabStopsIn(scope))
        if (takesKeyboard(w, scope)) out.push_back(w);
    return out;
}

void focusThere(QWidget* w, QWidget* scope) {
    showPending(w, scope);
    w->setFocus(Qt::OtherFocusReason);
    revealWidget(w);
}

}  // namespace

void setFocusKey(QWidget* item, const QString& key) {
    if (item) item->setProperty(kFocusKey, key);
}

QString focusKey(const QWidget* item) { return item ? item->property(kFocusKey).toString() : QString(); }

void revealWidget(QWidget* w) {
    if (!w) return;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (area && area->widget() && area->widget()->isAncestorOf(w)) {
            // A row put in just now has its place only once the layout ran; a page shown again
            // may have been laid out anew while hidden (another language, another direction),
            // and the area fits its widget to that only on its next turn: both now.
            if (QLayout* l = area->widget()->layout()) l->activate();
            QEvent fit(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(area, &fit);
            area->ensureWidgetVisible(w, 4, 8);
        }
        if (p->isWindow()) break;
    }
}

FocusMemory FocusMemory::of(QWidget* scope) { return at(scope, QApplication::focusWidget()); }

FocusMemory FocusMemory::ofPlaceUsed(QWidget* scope) {
    QWidget* acting = actingControl();
    if (acting && scope && scope->isAncestorOf(acting) && takesKeyboard(acting, scope)) return at(scope, acting);
    return of(scope);
}

FocusMemory FocusMemory::at(QWidget* scope, QWidget* f) {
    FocusMemory m;
    if (!scope || !f || !scope->isAncestorOf(f)) return m;
    m.had_ = true;
    m.widget_ = f;
    m.key_ = focusKey(f);
    const std::vector<QWidget*> all = stops(scope);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == f) m.place_ = static_cast<int>(i);
    return m;
}

bool FocusMemory::restore(QWidget* scope) const {
    if (!had_ || !scope) return false;
    if (widget_ && scope->isAncestorOf(widget_) && takesKeyboard(widget_, scope)) {
        focusThere(widget_, scope);
        return true;
    }
    const std::vector<QWidget*> all = stops(scope);
    if (all.empty()) return false;
    if (!key_.isEmpty())
        for (QWidget* w : all)
            if (focusKey(w) == key_) {
                focusThere(w, scope);
                return true;
            }
    const int at = place_ < 0 ? 0 : std::min(place_, static_cast<int>(all.size()) - 1);
    focusThere(all[static_cast<std::size_t>(at)], scope);
    return true;
}

void keepFocusAcross(QWidget* scope, const std::function<void()>& rebuild) {
    const FocusMemory before = FocusMemory::of(scope);
    QPointer<QWidget> had = QApplication::focusWidget();
    rebuild();
    if (before.empty()) return;
    // Whatever moved the focus during the rebuild was the rebuild itself.
    if (had && QApplication::focusWidget() == had && had->isVisible()) return;
    before.restore(scope);
}

}  // namespace qx
