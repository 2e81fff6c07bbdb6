#include "tools/gallery/TabWalk.h"

#include "app/core/tv/FocusRing.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace qx::gallery {

namespace {

constexpr int kMaxPresses = 200;

std::string roleName(QAccessible::Role r) {
    switch (r) {
        case QAccessible::Button: return "button";
        case QAccessible::CheckBox: return "check box";
        case QAccessible::RadioButton: return "radio button";
        case QAccessible::PageTab: return "page tab";
        case QAccessible::EditableText: return "text field";
        case QAccessible::StaticText: return "text";
        case QAccessible::Link: return "link";
        case QAccessible::ListItem: return "list item";
        case QAccessible::AlertMessage: return "alert";
        case QAccessible::Dialog: return "dialog";
        case QAccessible::Client: return "filler";
        case QAccessible::NoRole: return "no role";
        default: return "role " + std::to_string(static_cast<int>(r));
    }
}

// What a control is to a person who cannot see it: it must say what it is and what it is called.
bool readable(QAccessible::Role r) {
    return r != QAccessible::NoRole && r != QAccessible::Client && r != QAccessible::Pane && r != QAccessible::Grouping &&
           r != QAccessible::Window;
}

// Where w draws its focus, in host's coordinates.
QRect ringBox(const QWidget* w, const QWidget* host) { return focusBox(w).translated(w->mapTo(host, QPoint(0, 0))); }

// The part of w's ring that shows: cut by every widget around it up to the window.
QRect shownPart(const QWidget* w, const QWidget* host) {
    QRect r = ringBox(w, host);
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        r &= QRect(p->mapTo(host, QPoint(0, 0)), p->size());
        if (p == host) break;
    }
    return r;
}

void press(QWidget* host) {
    QWidget* target = QApplication::focusWidget();
    if (!target || !(target == host || host->isAncestorOf(target))) target = host;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

TabWalk walkTab(QWidget* host) {
    TabWalk out;
    std::vector<QWidget*> seen;
    for (int n = 0; n < kMaxPresses; ++n) {
        press(host);
        QWidget* f = QApplication::focusWidget();
        if (!f || !(f == host || host->isAncestorOf(f))) break;
        if (std::find(seen.begin(), seen.end(), f) != seen.end()) break;  // round once
        seen.push_back(f);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f);
        const QAccessible::Role role = a ? a->role() : QAccessible::NoRole;
        const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
        const std::string what = roleName(role) + " '" + name.toStdString() + "' (" + f->metaObject()->className() + ")";
        out.stops.push_back(what);
        if (!readable(role)) out.faults.push_back("stop " + std::to_string(n + 1) + " has no role: " + what);
        if (name.isEmpty()) out.faults.push_back("stop " + std::to_string(n + 1) + " has no name: " + what);
        if (shownPart(f, host) != ringBox(f, host))
            out.faults.push_back("stop " + std::to_string(n + 1) + " shows only in part: " + what);
    }
    return out;
}

}  // namespace qx::gallery
