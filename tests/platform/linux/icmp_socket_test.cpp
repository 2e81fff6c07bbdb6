// The Linux stand-in of the ICMP echo: a raw ICMP socket where the ping socket
// is refused, and a diagnostic line that says why a measurement is missing.
#include "app/core/game/LatencyProbes.h"
#include "base/log/DebugLog.h"
#include "platform/linux/icmp/IcmpSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool mayOpen(int type) {
    const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

struct Lines {
    std::mutex m;
    std::vector<std::string> got;
    Lines() {
        qx::setDebugSink([this](const std::string& l) {
            std::lock_guard<std::mutex> hold(m);
            got.push_back(l);
        });
    }
    ~Lines() { qx::setDebugSink({}); }
};

TEST(IcmpSocket, LoopbackAnswersWheneverEitherSocketMayBeOpened) {
    const bool ping = mayOpen(SOCK_DGRAM), raw = mayOpen(SOCK_RAW);
    if (!ping && !raw) GTEST_SKIP() << "this process may open no ICMP socket";
    Lines lines;
    // Several echoes at once: each finds its own replies even when every raw socket sees all of them.
    for (const char* ip : {"127.0.0.1", "127.0.0.2"}) {
        const qx::LatencyMs ms = qx::detail::_icmpBlocking(ip, 2, true, steadyMs);
        ASSERT_TRUE(ms.has_value()) << ip << (ping ? " over the ping socket" : " over a raw socket");
        EXPECT_GE(*ms, 0.0);
        EXPECT_LT(*ms, 700.0);
    }
    EXPECT_TRUE(lines.got.empty()) << lines.got.front();
    EXPECT_THROW(qx::detail::_icmpBlocking("1.2.3", 1, true, steadyMs), std::invalid_argument);
}

TEST(IcmpSocket, TheLineOfAMissingMeasurementSaysWhy) {
    const std::string reason = qx::detail::icmpNoSocketReason(EACCES, EPERM, "1\t0\n");
    EXPECT_EQ(reason,
              "no ICMP socket: ping socket refused (Permission denied; net.ipv4.ping_group_range is \"1 0\"), "
              "raw socket refused (Operation not permitted; it needs root or CAP_NET_RAW)");
    EXPECT_EQ(qx::detail::icmpNoSocketReason(EACCES, EPERM, ""),
              "no ICMP socket: ping socket refused (Permission denied), raw socket refused (Operation not "
              "permitted; it needs root or CAP_NET_RAW)");
    EXPECT_EQ(qx::detail::icmpMissingLine("10.8.0.1", "no echo reply within 700 ms"),
              "QXNOI icmp 10.8.0.1: no measurement, no echo reply within 700 ms");
}

}  // namespace
