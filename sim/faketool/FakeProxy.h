#pragma once
// The fake engine's local HTTP proxy inbound, served from the engine document
// (plain standard C++ and POSIX sockets; not served on Windows).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qx::fake {

struct ProxyInbound {
    int port = 0;
    std::string user;
    std::string password;
    std::vector<std::string> domains;  // routed through the tunnel by the probe rule
};

struct ProxyBehaviour {
    std::string realm = "sing-box";  // asked for in the 407 answer
    int probeStatus = 204;           // answer to a GET through the proxy
    int upstreamPort = 0;            // CONNECT goes to 127.0.0.1 here (0: the port asked for)
};

// The "http" inbound of the document, when it listens on 127.0.0.1 with a user;
// else nullopt and *why says what is missing.
std::optional<ProxyInbound> proxyInboundOf(const nlohmann::json& doc, std::string* why);

// Binds 127.0.0.1:port and serves in the background; every request is logged to
// <control>/proxy.jsonl. False (with *why) when the port cannot be bound.
bool serveProxy(const ProxyInbound& inbound, const ProxyBehaviour& behaviour, const std::filesystem::path& control,
                std::string* why);

// Standard base64 (with padding); nullopt for anything else.
std::optional<std::string> base64Decode(const std::string& text);

}  // namespace qx::fake
