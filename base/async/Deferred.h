#pragma once
// Deferred<T>: a result that is settled once and can be awaited by any number of
// coroutines (each gets its own copy). The building block of the combinators, and
// the way a fake "answers later".
#include "base/async/Task.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qx {

namespace detail {
template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
}

template <typename T>
class Deferred {
    using V = detail::Stored<T>;

    struct State {
        bool settled = false;
        std::optional<V> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        void wake() {
            auto ws = std::move(waiters);
            waiters.clear();
            for (auto h : ws) h.resume();
        }
    };

public:
    Deferred() : s_(std::make_shared<State>()) {}

    bool isSettled() const { return s_->settled; }
    bool hasValue() const { return s_->value.has_value(); }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    bool resolve(U value) {
        if (s_->settled) return false;
        s_->settled = true;
        s_->value.emplace(std::move(value));
        auto keep = s_;
        keep->wake();
        return true;
    }

    template <typename U = T>
        requires std::is_void_v<U>
    bool resolve() {
        if (s_->settled) return false;
        s_->settled = true;
        s_->value.emplace();
        auto keep = s_;
        keep->wake();
        return true;
    }

    bool reject(std::exception_ptr error) {
        if (s_->settled) return false;
        s_->settled = true;
        s_->error = std::move(error);
        auto keep = s_;
        keep->wake();
        return true;
    }

    // The value once settled without error (nullptr otherwise).
    const V* peek() const { return s_->value ? &*s_->value : nullptr; }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> s) : s_(std::move(s)) {}
        bool await_ready() const noexcept { return s_->settled; }
        void await_suspend(std::coroutine_handle<> h) { s_->waiters.push_back(h); }
        T await_resume() const {
            if (s_->error) std::rethrow_exception(s_->error);
            if constexpr (!std::is_void_v<T>) return *s_->value;
        }

    private:
        std::shared_ptr<State> s_;
    };

    Awaiter operator co_await() const { return Awaiter{s_}; }

    // A fresh task that completes with this result (for APIs that want a Task).
    Task<T> task() const { return awaitState(s_); }

private:
    static Task<T> awaitState(std::shared_ptr<State> s) {
        if constexpr (std::is_void_v<T>) {
            co_await Awaiter{s};
        } else {
            T v = co_await Awaiter{s};
            co_return v;
        }
    }

    std::shared_ptr<State> s_;
};

}  // namespace qx
