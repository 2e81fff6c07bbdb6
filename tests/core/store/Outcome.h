#pragma once
// Watches a task without an event loop: the fakes answer inline or when a
// virtual clock is advanced, so a test reads the outcome right after.
#include "base/async/Task.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace qx::test {

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::string error;
    bool failed() const { return done && !error.empty(); }
};

namespace detail {
template <typename T>
Task<void> captureInto(Task<T> t, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await t;
            out->value = true;
        } else {
            T v = co_await t;
            out->value = std::move(v);
        }
    } catch (const std::exception& e) {
        out->error = e.what();
        if (out->error.empty()) out->error = "error";
    } catch (...) {
        out->error = "unknown error";
    }
    out->done = true;
}
}  // namespace detail

template <typename T>
std::shared_ptr<Outcome<T>> observe(Task<T> t) {
    auto o = std::make_shared<Outcome<T>>();
    detail::captureInto(std::move(t), o);
    return o;
}

// The value of a task that must already have completed.
template <typename T>
T now(Task<T> t) {
    auto o = observe(std::move(t));
    if (!o->done) throw std::logic_error("task did not complete");
    if (!o->error.empty()) throw std::runtime_error(o->error);
    if constexpr (!std::is_void_v<T>) return std::move(*o->value);
}

}  // namespace qx::test
