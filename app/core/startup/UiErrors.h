#pragma once
// The UI's error hook: a view whose build failed reports here. The entry points
// it at the crash reporter during the Firebase step and at telemetry afterwards.
#include <functional>
#include <string>

namespace qx {

struct UiError {
    std::string exception;  // the error's text
    std::string stack;      // may be empty
};

using UiErrorHook = std::function<void(const UiError&)>;

void setUiErrorHook(UiErrorHook hook);  // empty restores the default (dump only)
void reportUiError(const UiError& error);
// The standard console dump of a UI error.
void dumpUiError(const UiError& error);

}  // namespace qx
