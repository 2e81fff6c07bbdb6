/*
 * Drives real Tab key events through a window and records where the focus lands, with a list of
 * what a keyboard or screen reader user would miss there. The walk presses Tab, reads the
 * application's focus widget, then checks its role, its name, whether its ring is cut, and whether
 * the ring crosses a text. The geometry helpers map into one widget's coordinates before they
 * compare: the host's for cutting, the control's own for texts. Nothing is kept between walks but
 * the focus, which stays where the last press left it.
 */
#include "tools/gallery/TabWalk.h"

#include "app/core/tv/FocusRing.h"
#include "app/design/Texts.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace qx::gallery {

namespace {

// Bounds the walk when the focus keeps reaching new widgets; the stops found up to then are still
// returned.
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
    // Containers count as unreadable too: a pane or a group has a role, but that role does not
    // tell what the control does.
    return r != QAccessible::NoRole && r != QAccessible::Client && r != QAccessible::Pane && r != QAccessible::Grouping &&
           r != QAccessible::Window;
}

// Where w draws its focus, in host's coordinates.
QRect ringBox(const QWidget* w, const QWidget* host) { return focusBox(w).translated(w->mapTo(host, QPoint(0, 0))); }

// The part of w's ring that shows: cut by every widget around it up to the window.
QRect shownPart(const QWidget* w, const QWidget* host) {
    QRect r = ringBox(w, host);
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        // Mapping every ancestor into host first lets the cuts add up: a ring from x = -2 to 50 in
        // a scroll area that starts at 0 loses its two left columns.
        r &= QRect(p->mapTo(host, QPoint(0, 0)), p->size());
        if (p == host) break;
    }
    return r;
}

// The boxes of the texts inside w, in w's coordinates: each line as its font lays it out.
std::vector<QRect> textBoxes(const QWidget* w) {
    std::vector<QRect> out;
    auto add = [&](const QWidget* t, const QString& text, const QFont& font, int flags, const QRect& in) {
        // Hidden labels are skipped, since a ring cannot cover a text that is not drawn.
        if (text.isEmpty() || !t->isVisibleTo(w)) return;
        const QRect box = QFontMetrics(font).boundingRect(in, flags, text);
        out.push_back(box.translated(t->mapTo(w, QPoint(0, 0))));
    };
    for (const QLabel* l : w->findChildren<QLabel*>()) {
        // A label's left means its leading side, so it is turned into the real side for
        // right-to-left layouts before measuring.
        const int h = QStyle::visualAlignment(l->layoutDirection(), l->alignment()) & Qt::AlignHorizontal_Mask;
        const int flags = h | (l->alignment() & Qt::AlignVertical_Mask) | (l->wordWrap() ? Qt::TextWordWrap : 0);
        add(l, l->text(), l->font(), flags, l->contentsRect());
    }
    for (const ElidedText* t : w->findChildren<ElidedText*>()) {
        const int h = t->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        // Measures the shortened text as painted, not the full one, which could be wider than the
        // widget.
        add(t, t->shown(), t->textFont(), h | Qt::AlignVCenter, t->rect());
    }
    return out;
}

// Whether w's ring, drawn along the edge of its focus box, crosses one of its texts.
bool ringCoversText(const QWidget* w) {
    const QRect ring = focusBox(w);
    // A text passes if it lies wholly within the ring's inner edge or wholly outside the box;
    // touching the band between the two counts as covered.
    const QRect inside = ring.adjusted(FocusRing::kRingWidth, FocusRing::kRingWidth, -FocusRing::kRingWidth,
                                       -FocusRing::kRingWidth);
    for (const QRect& t : textBoxes(w))
        if (t.intersects(ring) && !inside.contains(t)) return true;
    return false;
}

void press(QWidget* host) {
    QWidget* target = QApplication::focusWidget();
    // With the focus nowhere or in another window, the key goes to host, so the first press can
    // start the walk.
    if (!target || !(target == host || host->isAncestorOf(target))) target = host;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
    // Several rounds, because handling one posted event may post another, and the focus is read
    // right after this.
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
        // A widget without an accessible interface gets no role and an empty name, so it is
        // reported for both.
        const QAccessible::Role role = a ? a->role() : QAccessible::NoRole;
        const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
        const std::string what = roleName(role) + " '" + name.toStdString() + "' (" + f->metaObject()->className() + ")";
        out.stops.push_back(what);
        // n + 1 is also the stop's place in stops, as every press that gets this far has added
        // exactly one.
        if (!readable(role)) out.faults.push_back("stop " + std::to_string(n + 1) + " has no role: " + what);
        if (name.isEmpty()) out.faults.push_back("stop " + std::to_string(n + 1) + " has no name: " + what);
        if (shownPart(f, host) != ringBox(f, host))
            out.faults.push_back("stop " + std::to_string(n + 1) + " shows only in part: " + what);
        if (ringCoversText(f)) out.faults.push_back("stop " + std::to_string(n + 1) + " has its ring over its text: " + what);
    }
    return out;
}

}  // namespace qx::gallery
