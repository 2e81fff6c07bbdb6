/*
 * Sends UI errors to one process-wide hook, or to stderr while none is set.
 */
#include "app/core/startup/UiErrors.h"

#include <cstdio>

namespace qx {

namespace {
UiErrorHook& hook() {
    static UiErrorHook h;
    return h;
}
}  // namespace

void setUiErrorHook(UiErrorHook h) { hook() = std::move(h); }

void dumpUiError(const UiError& e) {
    std::fprintf(stderr, "==== UI error ====\n%s\n%s%s", e.exception.c_str(), e.stack.c_str(),
                 e.stack.empty() || e.stack.back() == '\n' ? "" : "\n");
}

void reportUiError(const UiError& e) {
    // An exception from the hook is dropped, and no dump follows, since the hook replaces the
    // default.
    if (auto& h = hook()) {
        try {
            h(e);
        } catch (...) {
        }
        return;
    }
    dumpUiError(e);
}

}  // namespace qx
