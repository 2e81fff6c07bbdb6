#pragma once
// Work too long or too blocking for the UI thread's loop runs on a worker thread
// and is answered on the loop that asked (its value, or what it threw).
#include "base/async/Deferred.h"
#include "base/async/Task.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace qx {

// Lives on the thread that first asks (the UI thread), for the rest of the process.
QObject& offLoopReceiver();

// Runs work on the pool (the process's shared one unless given; a pool of one
// thread keeps its works in the order given) and answers on the receiver's loop.
template <typename T>
Task<T> offLoop(std::function<T()> work, QThreadPool* pool = nullptr) {
    Deferred<T> out;
    QObject* receiver = &offLoopReceiver();
    (pool ? pool : QThreadPool::globalInstance())->start([work = std::move(work), out, receiver]() mutable {
        std::exception_ptr error;
        detail::Stored<T> value{};
        try {
            if constexpr (std::is_void_v<T>) work();
            else value = work();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            receiver,
            [out, value = std::move(value), error]() mutable {
                if (error) out.reject(error);
                else if constexpr (std::is_void_v<T>) out.resolve();
                else out.resolve(std::move(value));
            },
            Qt::QueuedConnection);
    });
    if constexpr (std::is_void_v<T>) {
        co_await out;
    } else {
        T value = co_await out;
        co_return value;
    }
}

}  // namespace qx
