#include "platform/linux/HeapBounds.h"

#include "base/async/Clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <malloc.h>

namespace qx {

void boundHeap(int giveBackEveryMs) {
    static bool done = false;
    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* loop = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    if (done || !loop) return;
    done = true;
    mallopt(M_ARENA_MAX, 2);
    // Fixed thresholds also stop glibc from raising them after each large free.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    Clock& clock = Clock::instance();
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, loop,
                     [giveBackEveryMs, &clock, last = clock.monotonicMs()]() mutable {
                         const std::int64_t now = clock.monotonicMs();
                         if (now - last < giveBackEveryMs) return;
                         last = now;
                         malloc_trim(0);
                     });
}

}  // namespace qx
