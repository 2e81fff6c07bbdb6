#include "platform/linux/HeapBounds.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>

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
    static QElapsedTimer since;
    since.start();
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, loop, [giveBackEveryMs] {
        if (since.elapsed() < giveBackEveryMs) return;
        since.restart();
        malloc_trim(0);
    });
}

}  // namespace qx
