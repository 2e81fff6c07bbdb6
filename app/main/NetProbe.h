#pragma once
// Does the network work? Every backend host's configuration address, the public
// connectivity check and the trace address are asked at once, each on its own
// connection: any HTTP answer at all (a 500 too) means yes; every request failing
// or running out of time means no.
#include "base/async/Task.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx {

class Clock;

inline constexpr std::int64_t kNetPingMs = 15'000;

// One GET: true when an HTTP answer (its status line) arrives within limitMs. Never throws.
using NetPing = std::function<Task<bool>(std::string url, std::int64_t limitMs)>;

// Over a fresh QNetworkAccessManager per request with the application's TLS
// settings; the answer's body is not read (the request ends at its headers).
NetPing qtNetPing(Clock& clock);

// The addresses in the order they are sent: each fallback host's
// "/quorvex/api/app/v3/config", then "/generate_204", then the trace address.
std::vector<std::string> netProbeAddresses();

// True at the first address that answers; false once all have failed.
Task<bool> anyAnswers(std::vector<std::string> urls, NetPing ping, std::int64_t limitMs = kNetPingMs);

}  // namespace qx
