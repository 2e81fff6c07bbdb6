#pragma once
// The peer comes from a backend reply and ends up in a file that a system
// service reads: every field is checked before anything is written, so a reply
// cannot add lines or sections to the tunnel configuration.
#include "app/core/tunnel/WgPeer.h"

#include <optional>
#include <string>

namespace qx {

// nullopt when the peer may be written; else why not (never contains a key).
std::optional<std::string> checkWgPeer(const WgPeer& peer);

// Pieces of the check, shared with the engine documents' callers.
bool isIpv4(const std::string& text, bool allowPrefix);
bool isEndpoint(const std::string& text);  // host:port, port 1-65535
bool isObfsLines(const std::string& text);  // AmneziaWG "Name = value" lines

}  // namespace qx
