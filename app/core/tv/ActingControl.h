#pragma once
// The control whose action runs now (a tap, Enter or Space, a reader's press). A
// page that the action opens remembers it, so the focus goes back to it when the
// page closes, also when the click left the focus where it was.
#include <QPointer>
#include <QWidget>

namespace qx {

// Marks control as acting for its lifetime; scopes nest (the innermost acts).
class ActionScope {
public:
    explicit ActionScope(QWidget* control);
    ~ActionScope();
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

private:
    QPointer<QWidget> outer_;
};

// The control acting now; null outside an action, or when the action deleted it.
QWidget* actingControl();

}  // namespace qx
