#pragma once
// The split-routing probe: one HTTPS GET through the engine's authenticated
// local HTTP proxy, behind a seam so tests answer it in virtual time.
#include "base/async/Task.h"
#include "app/core/tunnel/HttpGet.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qx {

class Clock;

struct ProxyProbeRequest {
    std::string url;
    std::int64_t proxyPort = 0;  // on 127.0.0.1
    std::string user;            // Basic credentials, offered only to that proxy
    std::string password;        // and only for `realm`
    std::string realm;
    std::int64_t connectMs = 0;
    std::int64_t totalMs = 0;
};

// An answer's status only (the body is not read). Never throws.
using ProxyProbe = std::function<Task<HttpAnswer>(ProxyProbeRequest request)>;

// Over QNetworkAccessManager with the application's TLS configuration; the
// deadlines run on the given clock.
ProxyProbe qtProxyProbe(Clock& clock);

}  // namespace qx
