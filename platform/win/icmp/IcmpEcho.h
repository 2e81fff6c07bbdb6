#pragma once
// ICMP echo over the Windows IP helper library, kept to standard C++ at its
// surface: the reply-buffer layout, the address conversion and the echo loop are
// portable (and tested natively); only icmpBlockingWin touches Win32.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qx::win {

constexpr std::size_t kIcmpRequestSize = 32;  // all zero
constexpr std::size_t kIcmpReplySize = 136;
constexpr std::uint32_t kIcmpEchoTimeoutMs = 700;

// The fields read from an echo reply (ICMP_ECHO_REPLY): Status at byte 4 and
// RoundTripTime at byte 8, both 32-bit little-endian.
struct IcmpReply {
    std::uint32_t status = 0;  // 0 = success
    std::uint32_t roundTripMs = 0;
};
std::optional<IcmpReply> parseIcmpReply(const std::uint8_t* buffer, std::size_t size);

// "a.b.c.d" -> a + b*2^8 + c*2^16 + d*2^24 (network order in memory). Throws
// std::invalid_argument for fewer than four parts, a part that is not a decimal
// integer, or a part above 255.
std::uint32_t ipv4ToIpAddr(const std::string& text);

// One echo: the IcmpSendEcho contract (number of replies written to reply).
class IcmpSender {
public:
    virtual ~IcmpSender() = default;
    virtual std::uint32_t send(std::uint32_t destination, const std::uint8_t* request, std::uint16_t requestSize,
                               std::uint8_t* reply, std::uint32_t replySize, std::uint32_t timeoutMs) = 0;
};

// Up to count echoes; the best round trip in whole ms, or none. With giveUpEarly,
// stops once 700 ms have passed without any answer. elapsedMs reads a stopwatch
// started before the first echo.
std::optional<double> icmpEchoLoop(IcmpSender& sender, std::uint32_t destination, int count, bool giveUpEarly,
                                   const std::function<std::int64_t()>& elapsedMs);

#ifdef _WIN32
// Loads IcmpCreateFile, IcmpSendEcho and IcmpCloseHandle from the system
// folder's iphlpapi.dll. None when no handle can be made or nothing answered;
// throws when the library or a function is missing or the address is bad (after
// releasing the handle). monotonicMs reads the caller's clock.
std::optional<double> icmpBlockingWin(const std::string& ipv4, int count, bool giveUpEarly,
                                      const std::function<std::int64_t()>& monotonicMs);
#endif

}  // namespace qx::win
