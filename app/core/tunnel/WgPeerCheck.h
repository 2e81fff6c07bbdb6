#pragma once
// The peer comes from a backend reply and ends up in a file that a system
// service reads: every field is checked before anything is written, so a reply
// cannot add lines or sections to the tunnel configuration.
#include "app/core/tunnel/WgPeer.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx {

// nullopt when the peer may be written; else why not (never contains a key).
std::optional<std::string> checkWgPeer(const WgPeer& peer);
// The check for the path a connect takes: the WireGuard file and the split-routing
// documents are built from the peer's fields, the Reality path from its link alone.
std::optional<std::string> checkPeerFor(const WgPeer& peer, bool splitRouting);

// A registration reply that the check refused; the connect fails with it.
class PeerRefused : public std::runtime_error {
public:
    explicit PeerRefused(const std::string& why) : std::runtime_error("tunnel peer refused: " + why) {}
};

// Pieces of the check, shared with the engine documents' callers.
bool isIpv4(const std::string& text, bool allowPrefix);
// Comma-separated IPv4 and IPv6 addresses, blanks allowed only after a comma.
bool isAddressList(const std::string& text, bool allowPrefix);
// The items of such a list, without the blanks after the commas.
std::vector<std::string> listItems(const std::string& list);
bool isEndpoint(const std::string& text);  // host:port, port 1-65535
bool isObfsLines(const std::string& text);  // AmneziaWG "Name = value" lines, as its reader takes them

}  // namespace qx
