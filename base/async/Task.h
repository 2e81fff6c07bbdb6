#pragma once
// The one task type of the application: QCoro's eager task on the UI event loop.
//
// Team rules for coroutines (g++ 12):
//  - keep `co_await` out of ternaries, `&&`/`||`, initializer lists and nested calls:
//      auto v = co_await f(); use(v);          // yes
//      use(co_await f());                      // no
//  - never write a coroutine lambda with captures: the captures live in the lambda
//    object, which usually dies at the first suspension. Write a member or free
//    coroutine that takes what it needs by value (parameters are copied into the
//    coroutine frame and live as long as it does):
//      static Task<> refresh(std::shared_ptr<State> s, std::string id);   // yes
//      [s, id]() -> Task<> { co_await ...; use(s); }                      // no
//  - a Task can be awaited once; share a result with SharedResult.
//  - a Task nobody awaits loses its exception: start fire-and-forget work with spawn().
//  - `co_return member_;` (or a reference, a map entry, `*optional`) MOVES the value
//    out in QCoro 0.8; copy into a local first: `auto v = member_; co_return v;`.
//  - keep temporaries (ternaries, lambdas) out of `co_await` operands: build the
//    awaited task in a local first; g++ 12 can destroy such temporaries twice.
//  - QCoro::waitFor never returns when the task throws: in tests, wait on a wrapper
//    that catches.
#include <qcoro/qcorotask.h>

namespace qx {
template <typename T = void>
using Task = QCoro::Task<T>;
}
