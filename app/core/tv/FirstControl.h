#pragma once
// Where the keyboard lands on a page: the first control of its Tab order that is
// shown and enabled. Every navigation (a page pushed, popped or replaced, a tab
// switched) hands it the focus, so keys work at once without a click.
#include <vector>

class QWidget;

namespace qx {

// The widgets inside root that Tab stops at, in Tab order, shown or not.
std::vector<QWidget*> tabStopsIn(QWidget* root);

// Puts the Tab stops of parts (each part itself first, when it is one) one after
// the other in the order given, right after `after` when given: a part built
// later would otherwise come last in the Tab order.
void chainTabOrder(const std::vector<QWidget*>& parts, QWidget* after = nullptr);

// The first control in root's Tab order that takes focus from the keyboard and is
// shown (as far as root's own visibility goes) and enabled; null when there is
// none. A scroll area is passed over when it holds a control of its own.
QWidget* firstControl(QWidget* root);

// Focuses firstControl(root), or root itself when it takes focus and holds no
// control; true when something took it.
bool focusFirstControl(QWidget* root);

// For a page just shown: the control it focused itself while being built, else
// its first control.
bool focusNewPage(QWidget* page);

}  // namespace qx
