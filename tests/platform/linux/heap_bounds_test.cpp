// The heap at rest: a burst of small blocks, freed below one still in use (so
// the heap's top cannot just shrink), is given back at the loop's next wait.
#include <gtest/gtest.h>

#include "platform/linux/HeapBounds.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_OWN_ALLOCATOR 1
#endif
#endif

namespace qx {
namespace {

long residentAnonKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').first().toLong();
    return -1;
}

void oneWaitOfTheLoop() {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(HeapBounds, FreedBlocksGoBackToTheSystemWhenTheLoopWaits) {
#ifdef QX_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator holds freed blocks in its quarantine, not in glibc's arenas";
#endif
    boundHeap(0);
    constexpr int kBlocks = 64 * 1024;  // 64 MiB in 1 KiB blocks, every page touched
    std::vector<void*> blocks(kBlocks);
    for (void*& b : blocks) {
        b = std::malloc(1024);
        std::memset(b, 0x5a, 1024);
    }
    void* pin = std::malloc(1024);
    std::memset(pin, 0x5a, 1024);
    for (void* b : blocks) std::free(b);
    const long held = residentAnonKiB();
    oneWaitOfTheLoop();
    const long after = residentAnonKiB();
    std::free(pin);
    ASSERT_GT(held, 0);
    EXPECT_LT(after, held - 32 * 1024) << "held " << held << " KiB, after the wait " << after << " KiB";
}

}  // namespace
}  // namespace qx
