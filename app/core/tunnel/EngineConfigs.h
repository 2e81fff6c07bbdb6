#pragma once
// The engine's JSON documents (compact UTF-8, keys in a fixed order). Pure: the
// output depends only on the inputs, the TUN interface name included.
#include "app/core/tunnel/WgPeer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx {

class Random;

class EngineConfigs {
public:
    // The local authenticated proxy inbound of split routing; it is written only
    // when both user and password are non-empty. host: the connectivity-check host
    // that the probe requests through it.
    struct Probe {
        std::int64_t port = 0;
        std::string user;
        std::string password;
        std::string host;
    };
    struct Endpoint {
        std::string host;
        std::int64_t port = 0;
    };

    // Whole-system tunnel over a VLESS link with Reality security.
    static std::optional<std::string> reality(const std::string& link, const std::string& tunName);
    // Only the named programs go through the WireGuard endpoint.
    static std::optional<std::string> perApp(const WgPeer& peer, const std::vector<std::string>& programs,
                                             const Probe& probe, const std::string& tunName);
    // Game routing: by process when programs is non-empty, else by address ranges.
    static std::optional<std::string> game(const WgPeer& peer, const std::vector<std::string>& ranges,
                                           const Probe& probe, const std::vector<std::string>& programs,
                                           const std::string& tunName);
    static std::optional<std::string> gameByRanges(const WgPeer& peer, const std::vector<std::string>& ranges,
                                                   const Probe& probe, const std::string& tunName);
    static std::optional<std::string> gameByProcess(const WgPeer& peer, const std::vector<std::string>& ranges,
                                                    const std::vector<std::string>& programs, const Probe& probe,
                                                    const std::string& tunName);

    // 10.X.0.1 for a tunnel address 10.X.*.* (X 0-255), else nullopt.
    static std::optional<std::string> tunnelGateway(const std::string& address);
    // host and port of "host:port" as the split documents read it (port > 0).
    static std::optional<Endpoint> splitEndpoint(const std::string& endpoint);
    // "quorvex-" and six base-36 characters from the given source.
    static std::string newTunName(Random& random);
};

}  // namespace qx
