#pragma once
// The blocking ICMP echo (runs on a worker thread): the IP helper on Windows,
// an ICMP datagram socket elsewhere; one implementation per platform, chosen by
// the build.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qx {

using LatencyMs = std::optional<double>;

namespace detail {
// The best round trip of count echoes to ipv4 in milliseconds, none when nothing
// answered (or when the process may not open an ICMP socket); boSom gives up
// after a silent first 700 ms.
LatencyMs _icmpBlocking(const std::string& ipv4, int count, bool boSom, const std::function<std::int64_t()>& monotonicMs);
}  // namespace detail

}  // namespace qx
