/*
 * Holds the process-wide hook for uncaught errors and prints them to stderr while none is set.
 */
#include "base/async/ErrorHook.h"

#include <cstdio>

namespace qx {

namespace {
// A function-local static is built on the first call, so the hook is usable even during static
// initialisation.
UncaughtErrorHook& hook() {
    static UncaughtErrorHook h;
    return h;
}
}  // namespace

void setUncaughtErrorHook(UncaughtErrorHook h) { hook() = std::move(h); }

std::string describeError(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined, so null gives an empty text instead.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void reportUncaught(std::exception_ptr error, const std::string& where) {
    if (auto& h = hook()) {
        try {
            h(error, where);
        } catch (...) {
            // A failing hook must not take the event loop down.
        }
        return;
    }
    std::fprintf(stderr, "uncaught error%s%s: %s\n", where.empty() ? "" : " in ", where.c_str(),
                 describeError(error).c_str());
}

}  // namespace qx
