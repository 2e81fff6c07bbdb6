// The blocking ICMP echo behind icmpPingMs on Windows: the IP helper.
#include "platform/ports/IcmpBlocking.h"
#include "platform/win/icmp/IcmpEcho.h"

namespace qx::detail {

LatencyMs _icmpBlocking(const std::string& ipv4, int count, bool boSom, const std::function<std::int64_t()>& monotonicMs) {
    return win::icmpBlockingWin(ipv4, count, boSom, monotonicMs);
}

}  // namespace qx::detail
