#pragma once
// Fire-and-forget work of the application state whose failure matters to nobody.
#include "base/async/Task.h"

#include <utility>

namespace qx {

namespace detail {
inline Task<void> quietly(Task<void> work) {
    try {
        co_await work;
    } catch (...) {
    }
}
}  // namespace detail

// Starts work without waiting for it; an error is dropped quietly.
inline void startQuietly(Task<void> work) { detail::quietly(std::move(work)); }

}  // namespace qx
