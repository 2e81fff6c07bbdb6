#pragma once
// A VLESS link with Reality security ("vless://uuid@host:port?pbk=...&sni=...").
#include <cstdint>
#include <optional>
#include <string>

namespace qx {

struct VlessLink {
    std::string uuid;        // user-info as written
    std::string host;
    std::int64_t port = 0;   // 0 when the link names none
    std::string serverName;  // sni, else peer, else host
    std::string flow;        // default "xtls-rprx-vision"
    std::string fingerprint; // default "chrome"
    std::string publicKey;   // pbk
    std::string shortId;     // sid, default ""
};

// nullopt for anything that is not a usable Reality link.
std::optional<VlessLink> parseVlessLink(const std::string& link);

}  // namespace qx
