/*
 * Turns the stage values into their names and writes a peer as configuration text. toConfig copies
 * the fields as they are and checks nothing, so they have to be valid beforehand.
 */
#include "app/core/tunnel/WgPeer.h"

#include "app/core/tunnel/TunnelStage.h"

namespace qx {

const char* toString(TunnelStage s) {
    switch (s) {
        case TunnelStage::connecting: return "connecting";
        case TunnelStage::connected: return "connected";
        case TunnelStage::disconnected: return "disconnected";
    }
    return "?";
}

std::string WgPeer::toConfig() const {
    std::string t;
    t.reserve(256 + obfs.size());
    t += "[Interface]\n";
    t += "PrivateKey = " + privateKey + "\n";
    t += "Address = " + address + "\n";
    t += "DNS = " + dns + "\n";
    t += "MTU = 1280\n";
    // These lines belong to [Interface], so they must come before [Peer]; the added line feed
    // closes a last line that lacks one.
    if (!obfs.empty()) {
        t += obfs;
        if (obfs.back() != '\n') t += '\n';
    }
    t += "\n";
    t += "[Peer]\n";
    t += "PublicKey = " + publicKey + "\n";
    t += "Endpoint = " + endpoint + "\n";
    t += "AllowedIPs = 0.0.0.0/0, ::/0\n";
    t += "PersistentKeepalive = 25\n";
    return t;
}

}  // namespace qx
