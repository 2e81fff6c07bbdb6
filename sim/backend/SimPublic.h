#pragma once
// The public services the client uses beside the backend: geo-IP JSON
// ("/v1/ip/geo.json"), the connectivity check ("/generate_204"), the trace text
// ("/cdn-cgi/trace") and the IP echo ("/"). While the fake tunnel tool reports a
// tunnel, they see the exit of the newest registration instead of the home network.
#include "sim/backend/SimContext.h"
#include "sim/backend/SimHttp.h"

#include <optional>

namespace qx::sim {

struct Egress {
    std::string ip, countryCode, country, city, colo;
    int asn = 0;
    bool tunnel = false;
};

class SimPublic {
public:
    explicit SimPublic(SimContext& ctx) : ctx_(ctx) {}

    // Nothing when the path is not one of the public services.
    std::optional<HttpResponse> handle(const HttpRequest& req, const QString& peer);
    Egress egress(const QString& peer) const;

private:
    SimContext& ctx_;
};

}  // namespace qx::sim
