#pragma once
// The tunnel parameters of one device registration at one server.
#include <string>

namespace qx {

struct WgPeer {
    std::string privateKey;  // the device's private key, base64
    std::string address;     // tunnel address, as the server sent it (prefix optional)
    std::string dns;
    std::string publicKey;   // the server's public key, base64
    std::string endpoint;    // host:port
    std::string obfs;        // AmneziaWG [Interface] lines; empty = plain WireGuard
    std::string reality;     // VLESS link; empty = no Reality path

    // The WireGuard / AmneziaWG configuration text (LF line ends, values unchanged).
    std::string toConfig() const;

    bool operator==(const WgPeer&) const = default;
};

}  // namespace qx
