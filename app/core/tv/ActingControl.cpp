/*
 * One static guarded pointer holds the current control; a scope saves it on entry and restores it
 * on exit.
 */
#include "app/core/tv/ActingControl.h"

namespace qx {

namespace {
QPointer<QWidget>& acting() {
    static QPointer<QWidget> now;
    return now;
}
}  // namespace

ActionScope::ActionScope(QWidget* control) : outer_(acting()) { acting() = control; }
ActionScope::~ActionScope() { acting() = outer_; }

QWidget* actingControl() { return acting(); }

}  // namespace qx
