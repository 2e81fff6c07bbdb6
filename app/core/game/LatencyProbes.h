#pragma once
// Direct latency probes: a TCP connect and an ICMP echo, in milliseconds.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/game/GameLatencyData.h"
#include "platform/ports/IcmpBlocking.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx {

// Best of three TCP connects (800 ms each); a host that never answers costs a
// single attempt. Errors never escape.
Task<LatencyMs> tcpConnectMs(std::string host, int port = 443, Clock& clock = Clock::instance());

// One TCP connect to host:port: the microseconds it took on the clock, or none
// when it failed or had not succeeded within timeoutMs.
Task<std::optional<std::int64_t>> timeTcpConnectUs(std::string host, int port, std::int64_t timeoutMs,
                                                   Clock& clock = Clock::instance());

// ICMP echo on a background worker; boSom gives up after a silent first 700 ms.
// None when nothing answered; a bad address or a missing system library escapes
// as an error.
Task<LatencyMs> icmpPingMs(std::string ipv4, int count = 3, bool boSom = true, Clock& clock = Clock::instance());

// The probes measureDirect uses; tests replace them.
struct DirectProbes {
    std::function<Task<LatencyMs>(std::string ipv4)> icmp;
    std::function<Task<LatencyMs>(std::string host)> tcp443;
    static DirectProbes real(Clock& clock = Clock::instance());
};

// Times every region of the chosen games at once, within limitMs; what has not
// finished by then stays none and later results are dropped.
Task<DirectLatencyMap> measureDirect(GameLatencyData data, std::vector<std::string> gameIds, std::int64_t limitMs,
                                     Clock& clock = Clock::instance());
Task<DirectLatencyMap> measureDirect(GameLatencyData data, std::vector<std::string> gameIds, std::int64_t limitMs,
                                     Clock& clock, DirectProbes probes);

namespace detail {
// TCP connect attempts started by this process (for tests that count tries).
std::uint64_t tcpAttemptsMade();

// Runs one blocking measurement on a worker of its own and delivers its result
// (or its error) on the event loop.
Task<LatencyMs> onIcmpWorker(std::function<LatencyMs()> blocking);
}  // namespace detail

}  // namespace qx
