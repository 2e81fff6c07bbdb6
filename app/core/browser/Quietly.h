#pragma once
// Guarded calls into plug-ins and views: run the task, drop its error.
#include "base/async/Task.h"

#include <string>

namespace qx::browser::detail {

inline Task<void> quietly(Task<void> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

inline Task<void> quietly(Task<std::string> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

}  // namespace qx::browser::detail
