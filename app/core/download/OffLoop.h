#pragma once
// Work too long for the UI thread's loop (hashing a tool, joining the segments
// of a video, decoding and writing a page's copy of one) runs on a worker
// thread and is answered on the loop that asked.
#include "base/async/Deferred.h"
#include "base/async/Task.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <string>
#include <utility>

namespace qx {

// Removes a work folder: renamed aside at once (its name is free again), its
// files deleted on a worker thread, as freeing hundreds of MiB takes a while.
// A folder that cannot be renamed is removed here; what a run leaves is swept
// with the rest of its work folders.
void removeFolderOffLoop(const std::string& folder);

// Lives on the thread that first asks (the UI thread), for the rest of the process.
QObject& offLoopReceiver();

template <typename T>
Task<T> offLoop(std::function<T()> work) {
    Deferred<T> out;
    QObject* receiver = &offLoopReceiver();
    QThreadPool::globalInstance()->start([work = std::move(work), out, receiver]() mutable {
        T value = work();
        QMetaObject::invokeMethod(
            receiver, [out, value = std::move(value)]() mutable { out.resolve(std::move(value)); }, Qt::QueuedConnection);
    });
    T value = co_await out;
    co_return value;
}

}  // namespace qx
