// The real prober against loopback listeners, in real time.
#include "app/core/state/RealAdapters.h"
#include "app/core/state/TcpRace.h"
#include "tests/core/state/LoopbackPorts.h"

#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace qx::test {
namespace {

TEST(RealProber, AnsweredRefusedAndSilentPorts) {
    AnsweringPort answering;
    BlackHolePort silent;
    const int refused = closedPort();
    QtTcpProber prober;
    std::vector<TcpTarget> targets{{"127.0.0.1", answering.port()}, {"127.0.0.1", refused},
                                   {"127.0.0.1", silent.port()}, {"not an address", 1}};
    QElapsedTimer t;
    t.start();
    std::vector<int> times = QCoro::waitFor(raceTcp(Clock::instance(), prober, targets, 1000));
    const auto elapsed = t.elapsed();
    ASSERT_EQ(times.size(), 4u);
    EXPECT_LT(times[0], 500);
    EXPECT_EQ(times[1], kNoAnswerMs);
    EXPECT_EQ(times[2], kNoAnswerMs);
    EXPECT_EQ(times[3], kNoAnswerMs);
    EXPECT_GE(elapsed, 950);   // the silent port costs the whole time-out
    EXPECT_LT(elapsed, 3000);  // and not more than one of them
}

}  // namespace
}  // namespace qx::test
