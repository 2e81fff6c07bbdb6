// The IP helper echo on Windows (run under wine by the Windows test script).
#include "platform/win/icmp/IcmpEcho.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <cstring>

#include <stdexcept>

namespace {

std::int64_t tickMs() { return static_cast<std::int64_t>(GetTickCount64()); }

TEST(WinIcmp, LoopbackEchoAnswersOrGivesNone) {
    // Whether loopback answers depends on the machine; the call itself must work.
    const auto ms = qx::win::icmpBlockingWin("127.0.0.1", 2, true, tickMs);
    std::printf("loopback echo: %s\n", ms ? std::to_string(*ms).c_str() : "no answer");
    if (ms) {
        EXPECT_GE(*ms, 0.0);
        EXPECT_LT(*ms, 700.0);
    }
}

TEST(WinIcmp, BadAddressIsAnErrorAfterTheHandleIsMade) {
    EXPECT_THROW(qx::win::icmpBlockingWin("1.2.3", 1, true, tickMs), std::invalid_argument);
    EXPECT_THROW(qx::win::icmpBlockingWin("1.2.3.x", 1, true, tickMs), std::invalid_argument);
}

TEST(WinIcmp, ReplyLayoutMatchesTheSystemStructure) {
    static_assert(offsetof(ICMP_ECHO_REPLY, Status) == 4);
    static_assert(offsetof(ICMP_ECHO_REPLY, RoundTripTime) == 8);
    // Room for the reply, the 32 request bytes echoed back and an ICMP error.
    static_assert(sizeof(ICMP_ECHO_REPLY) + qx::win::kIcmpRequestSize + 8 <= qx::win::kIcmpReplySize);
    ICMP_ECHO_REPLY reply{};
    reply.Address = 0x0100007F;
    reply.Status = 0;
    reply.RoundTripTime = 17;
    std::uint8_t buf[qx::win::kIcmpReplySize] = {};
    std::memcpy(buf, &reply, sizeof reply);
    const auto r = qx::win::parseIcmpReply(buf, sizeof buf);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->roundTripMs, 17u);
}

}  // namespace
