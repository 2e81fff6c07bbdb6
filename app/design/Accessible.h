#pragma once
// What assistive technology (screen readers, UI automation) reads of the kit's
// painted widgets. One factory, installed once, gives every widget of our own
// classes an interface: the kit's classes their role, name, state and default
// action (doing what a click does); any other widget what its owner declares
// with setAccessibleFacts. Children are listed in reading order: by line, then
// in the layout direction (right to left in a mirrored layout).
#include <QAccessible>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace qx {

// Registers the factory; later calls do nothing.
void installAccessibility();

struct AccessibleFacts {
    QAccessible::Role role = QAccessible::NoRole;  // NoRole: the class's own
    std::function<QString()> name;                 // read live; empty: accessibleName(), then the class's own
    std::function<QString()> description;
    std::function<void()> press;                   // the default action; empty: the class's own
    std::function<bool()> available;               // false: read as unavailable, no action (empty: true)
    std::function<std::optional<bool>()> checked;  // a value: checkable, and whether checked
    std::function<std::optional<bool>()> selected; // a value: selectable, and whether selected
    bool leaf = false;                             // its children are not listed (its name says it all)
    bool live = false;                             // a status line: a change of its name is read out wherever the focus is
};

// Declares what w is to assistive technology (replaces what was declared before).
void setAccessibleFacts(QWidget* w, AccessibleFacts facts);
const AccessibleFacts* accessibleFacts(const QWidget* w);
// w is named by the text of key in the language shown at the time it is read (an icon's name).
void setAccessibleNameKey(QWidget* w, std::string key);
// w paints a text: read as static text with text()'s current value.
void setAccessibleText(QWidget* w, std::function<QString()> text);

// Tell assistive technology that what w shows changed: its name (and value), its
// selection; through the platform's announcer, which reads out a change of the
// focused element or of a live status line, and every alert.
void announceName(QWidget* w);
void announceSelected(QWidget* w, bool selected);
// A message that appeared (a toast, an error line): read out at once.
void announceAlert(QWidget* w);
// A switch's new state: a state change event, which Qt's backends read on both platforms.
void announceChecked(QWidget* w, bool checked);
// What a reader says of w: its name, then its description when it has one.
QString readOutText(QWidget* w);

// The texts a widget shows, in reading order, joined by ", " (hidden ones left out): the name of a
// row or card made of painted and plain texts.
QString shownTextOf(const QWidget* w);

}  // namespace qx
