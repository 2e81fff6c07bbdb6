// TCP probe against real loopback sockets (127.0.0.1 only).
#include "app/core/game/LatencyProbes.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

using qx::LatencyMs;
using qx::Task;

namespace {

// Pumps the Qt loop (real time) until pred holds or maxMs passed.
template <typename Pred>
bool pumpUntil(Pred pred, int maxMs = 3000) {
    // The limit is checked only between rounds of the event loop, so a slow handler can carry the
    // wait past maxMs.
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < maxMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition that came true in the last round counts even
    // when the time is up.
    return pred();
}

// Shared between a test body and observe(). The separate flag is needed because an empty ms is a
// valid result and cannot mean "still running".
struct Outcome {
    bool done = false;
    LatencyMs ms;
};

// Both arguments are taken by value, so the coroutine frame keeps the task and the outcome alive
// even if the test body leaves early. done is set last: whoever sees it true can read ms.
Task<void> observe(Task<LatencyMs> t, std::shared_ptr<Outcome> out) {
    out->ms = co_await t;
    out->done = true;
}

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort() {
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost, 0));
    // Read before close(), because a server that is not listening reports port 0.
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

// A listener whose accept queue is full: further connection attempts get no answer.
struct BlackHole {
    int listener = -1;
    std::vector<int> fillers;
    quint16 port = 0;
    BlackHole() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind() picks a free one. getsockname() then writes the real port
        // back into a, which the fillers use as their target.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 0);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // The fillers are never accepted and stay open until the destructor, which keeps the queue
        // occupied. They are non-blocking because an unanswered connect() would otherwise hang the
        // constructor.
        for (int i = 0; i < 4; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(c, F_SETFL, O_NONBLOCK);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers.push_back(c);
        }
        ::usleep(50'000);  // let the handshakes of the fillers settle
    }
    ~BlackHole() {
        for (int c : fillers) ::close(c);
        ::close(listener);
    }
};

TEST(TcpConnectMs, ThreeConnectsAndTheBestTime) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is drained each time.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++accepted;
            s->deleteLater();
        }
    });
    const auto before = qx::detail::tcpAttemptsMade();
    const LatencyMs ms = QCoro::waitFor(qx::tcpConnectMs("127.0.0.1", server.serverPort()));
    ASSERT_TRUE(ms.has_value());
    EXPECT_GE(*ms, 0.0);
    EXPECT_LT(*ms, 800.0);
    EXPECT_EQ(qx::detail::tcpAttemptsMade() - before, 3u);
    // The kernel completes a connection before Qt reports it to the server, so the probe can be
    // done while newConnection is still to come.
    EXPECT_TRUE(pumpUntil([&] { return accepted == 3; }));
    EXPECT_EQ(accepted, 3);
}

TEST(TcpConnectMs, RefusedPortGivesThreeTriesAndNoTime) {
    const quint16 port = closedPort();
    const auto before = qx::detail::tcpAttemptsMade();
    const LatencyMs ms = QCoro::waitFor(qx::tcpConnectMs("127.0.0.1", port));
    EXPECT_FALSE(ms.has_value());
    EXPECT_EQ(qx::detail::tcpAttemptsMade() - before, 3u);
}

TEST(TcpConnectMs, SilentAddressCostsOneAttemptOf800Ms) {
    BlackHole hole;
    qx::sim::VirtualClock clock;
    const auto before = qx::detail::tcpAttemptsMade();
    auto out = std::make_shared<Outcome>();
    observe(qx::tcpConnectMs("127.0.0.1", hole.port, clock), out);
    // Real sockets, virtual time: let the socket work, then move the clock on.
    for (int i = 0; i < 200 && !out->done; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.advance(10);
        // The check ends at 790, one step of 10 ms short of the limit, and the upper bound of 820
        // leaves two steps of slack.
        if (clock.elapsed() < 790) {
            EXPECT_FALSE(out->done) << "gave up before 800 ms at " << clock.elapsed();
        }
    }
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->ms.has_value());
    EXPECT_GE(clock.elapsed(), 800);
    EXPECT_LE(clock.elapsed(), 820);
    // A timeout ends the series after one attempt, while a refused port is tried three times.
    EXPECT_EQ(qx::detail::tcpAttemptsMade() - before, 1u);
}

TEST(TcpConnectMs, BadPortGivesNone) {
    // Both values lie outside 1 to 65535. Cut to 16 bits, 70000 would turn into the valid port
    // 4464.
    EXPECT_FALSE(QCoro::waitFor(qx::tcpConnectMs("127.0.0.1", 0)).has_value());
    EXPECT_FALSE(QCoro::waitFor(qx::tcpConnectMs("127.0.0.1", 70000)).has_value());
}

}  // namespace
