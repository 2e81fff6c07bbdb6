#pragma once
// Ends what a fake left waiting when a test is over: a Deferred nobody settled
// fails with "cancelled", so no coroutine stays suspended past the test.
#include "base/async/Deferred.h"

#include <exception>
#include <stdexcept>

namespace qx::test {

inline std::exception_ptr cancelledError() { return std::make_exception_ptr(std::runtime_error("cancelled")); }

template <typename T>
void cancel(Deferred<T>& d) {
    d.reject(cancelledError());
}

// Takes a copy: a cancelled waiter may add to the original while this runs.
template <typename Range>
void cancelAll(Range deferreds) {
    for (auto& d : deferreds) cancel(d);
}

}  // namespace qx::test
