#pragma once
// What QCoro 0.8 lacks: fire-and-forget with error reporting, shared results,
// time-outs that drop late results, whenAll and firstTrue.
#include "base/async/Clock.h"
#include "base/async/Deferred.h"
#include "base/async/ErrorHook.h"
#include "base/async/Task.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace qx {

namespace detail {

template <typename T>
Task<void> driveInto(Task<T> task, Deferred<T> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out.resolve();
        } else {
            T v = co_await task;
            out.resolve(std::move(v));
        }
    } catch (...) {
        out.reject(std::current_exception());
    }
}

template <typename T>
Task<void> driveSpawned(Task<T> task, std::string where) {
    try {
        co_await task;
    } catch (...) {
        reportUncaught(std::current_exception(), where);
    }
}

}  // namespace detail

// Fire-and-forget: the task runs to its end (its result is dropped); an error goes
// to the uncaught-error hook.
template <typename T>
void spawn(Task<T> task, std::string where = {}) {
    detail::driveSpawned(std::move(task), std::move(where));
}

// One result, many awaiters: a Task can be awaited only once, a SharedResult any
// number of times, before and after it completed. Copies share the same result.
template <typename T>
class SharedResult {
public:
    SharedResult() = default;  // empty: isValid() is false
    explicit SharedResult(Task<T> task) : d_(std::make_shared<Deferred<T>>()) {
        detail::driveInto(std::move(task), *d_);
    }

    bool isValid() const { return d_ != nullptr; }
    bool isReady() const { return d_ && d_->isSettled(); }
    auto peek() const { return d_ ? d_->peek() : nullptr; }
    auto operator co_await() const { return d_->operator co_await(); }
    Task<T> task() const { return d_->task(); }

private:
    std::shared_ptr<Deferred<T>> d_;
};

namespace detail {
template <typename T>
using TimeoutResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

template <typename T>
Task<void> driveTimeout(Task<T> task, Deferred<TimeoutResult<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out.resolve(true);
        } else {
            T v = co_await task;
            out.resolve(std::optional<T>(std::move(v)));
        }
    } catch (...) {
        out.reject(std::current_exception());  // no effect once timed out
    }
}
}  // namespace detail

// Waits at most `ms` for the task. Gives nullopt (false for void) on time-out; the
// late result or error is dropped, never delivered. An error in time is rethrown.
template <typename T>
Task<detail::TimeoutResult<T>> withTimeout(Clock& clock, Task<T> task, std::int64_t ms) {
    using R = detail::TimeoutResult<T>;
    Deferred<R> out;
    detail::driveTimeout(std::move(task), out);
    if (!out.isSettled()) {
        Timer timer(clock);  // cancelled when this coroutine ends
        timer.start(ms, [out]() mutable { out.resolve(R{}); });
        R r = co_await out;
        co_return r;
    }
    R r = co_await out;
    co_return r;
}

namespace detail {
template <typename T>
struct AllState {
    std::vector<std::optional<Stored<T>>> results;
    std::size_t left = 0;
    std::exception_ptr firstError;
};

template <typename T>
Task<void> driveOne(Task<T> task, std::size_t i, std::shared_ptr<AllState<T>> st,
                    Deferred<void> done) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            st->results[i].emplace();
        } else {
            T v = co_await task;
            st->results[i].emplace(std::move(v));
        }
    } catch (...) {
        if (!st->firstError) st->firstError = std::current_exception();
    }
    if (--st->left == 0) done.resolve();
}
}  // namespace detail

// Waits for every task; results in the tasks' order. When any failed, the first
// error (in completion order) is rethrown after all have ended.
template <typename T>
Task<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> whenAll(std::vector<Task<T>> tasks) {
    auto st = std::make_shared<detail::AllState<T>>();
    st->results.resize(tasks.size());
    st->left = tasks.size();
    Deferred<void> done;
    if (tasks.empty()) done.resolve();
    for (std::size_t i = 0; i < tasks.size(); ++i) detail::driveOne(std::move(tasks[i]), i, st, done);
    co_await done;
    if (st->firstError) std::rethrow_exception(st->firstError);
    if constexpr (!std::is_void_v<T>) {
        std::vector<T> out;
        out.reserve(st->results.size());
        for (auto& r : st->results) out.push_back(std::move(*r));
        co_return out;
    }
}

namespace detail {
struct FirstTrueState {
    std::size_t left = 0;
};
inline Task<void> driveFirstTrue(Task<bool> task, std::shared_ptr<FirstTrueState> st, Deferred<bool> out) {
    bool v = false;
    try {
        v = co_await task;
    } catch (...) {
        v = false;  // a failed probe counts as "no"
    }
    if (v) out.resolve(true);
    if (--st->left == 0) out.resolve(false);
}
}  // namespace detail

// True as soon as one task gives true; false when all gave false or failed.
inline Task<bool> firstTrue(std::vector<Task<bool>> tasks) {
    Deferred<bool> out;
    auto st = std::make_shared<detail::FirstTrueState>();
    st->left = tasks.size();
    if (tasks.empty()) out.resolve(false);
    for (auto& t : tasks) detail::driveFirstTrue(std::move(t), st, out);
    bool r = co_await out;
    co_return r;
}

}  // namespace qx
