#pragma once
// The two fields of every sign-in by e-mail (the login screen's and adding an
// address to an account): the address, then the code mailed to it. Enter in
// either calls submit.
#include "app/design/Icons.h"

#include <functional>

namespace qx {

class QXField;

QXField* emailField(std::function<void()> submit);
QXField* codeField(QXIcon icon, std::function<void()> submit);

}  // namespace qx
