/*
 * Turns a device key and a chosen server into the settings of a tunnel. registerDevice gets an
 * address from allocate, stores the registration under the device id and adds the extras of the
 * protocol. Revoking erases only the registration: addressOf_ and usedHosts_ keep their entries,
 * so a key that returns to a server gets its old address back. Values are derived from the world's
 * seed rather than drawn at random, so they repeat from run to run, except that an address also
 * depends on which hosts were taken before.
 */
#include "sim/backend/SimRegistry.h"

#include <QUrl>

namespace qx::sim {

std::string SimRegistry::endpointOf(const SimServer& s) const {
    return "127.0.0.1:" + std::to_string(wgPortBase_ + s.index);
}

std::string SimRegistry::allocate(const SimServer& s, const std::string& publicKey) {
    const std::string key = s.id + "|" + publicKey;
    if (auto it = addressOf_.find(key); it != addressOf_.end()) return it->second;
    // Hosts 10.X.0.2 .. 10.X.255.254; 10.X.0.1 is the server's own gateway.
    auto& used = usedHosts_[s.id];
    int host = 2 + static_cast<int>(deriveU32(world_.seed(), key) % 65000);
    for (int tries = 0; tries < 65536 && (used.count(host) || host % 256 == 0 || host % 256 == 255); ++tries)
        host = host >= 65500 ? 2 : host + 1;
    used.insert(host);
    const std::string addr =
        "10." + std::to_string(8 + s.index) + "." + std::to_string(host / 256) + "." + std::to_string(host % 256) + "/32";
    addressOf_[key] = addr;
    return addr;
}

// pick returns lo to lo + span - 1: Jc is 3 to 8, Jmin 40 to 59 and Jmax 70 to 369, so Jmax stays
// above Jmin. Only the seed and the server id go in, so all devices on a server get the same
// lines.
std::string SimRegistry::awgLines(const SimServer& s, std::uint64_t seed) {
    const std::string tag = "awg/" + s.id;
    auto pick = [&](const char* what, std::uint32_t lo, std::uint32_t span) {
        return std::to_string(lo + deriveU32(seed, tag + what) % span);
    };
    return "Jc = " + pick("/jc", 3, 6) + "\nJmin = " + pick("/jmin", 40, 20) + "\nJmax = " + pick("/jmax", 70, 300) +
           "\nS1 = " + pick("/s1", 15, 100) + "\nS2 = " + pick("/s2", 15, 100) + "\nH1 = " +
           pick("/h1", 100000, 1000000000) + "\nH2 = " + pick("/h2", 100000, 1000000000) + "\nH3 = " +
           pick("/h3", 100000, 1000000000) + "\nH4 = " + pick("/h4", 100000, 1000000000) + "\n";
}

std::string SimRegistry::realityLink(const SimServer& s, const std::string& publicKey) const {
    // A stable user id per (server, device key), written as a UUID.
    std::string h = deriveHex(world_.seed(), "vless/" + s.id + "/" + publicKey, 16);
    // The 16 bytes give 32 hex digits; the one at position 12 is the version digit of a UUID, set
    // here to 4.
    h[12] = '4';
    const std::string uuid = h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
                             "-" + h.substr(20, 12);
    const std::string label = s.country + " - " + s.state;
    // Link ports lie 1000 above those of endpointOf: with base 51820 and index 3, the endpoint is
    // 51823 and the link 52823.
    return "vless://" + uuid + "@127.0.0.1:" + std::to_string(wgPortBase_ + 1000 + s.index) +
           "?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.microsoft.com&fp=chrome&pbk=" +
           base64Url(s.realityKey.pub.data(), s.realityKey.pub.size()) + "&sid=" + s.realityShortId +
           "&type=tcp#" + QUrl::toPercentEncoding(QString::fromStdString(label)).toStdString();
}

nlohmann::ordered_json SimRegistry::registerDevice(const SimServer& server, const std::string& userId,
                                                   const std::string& deviceId, const std::string& publicKey,
                                                   const std::string& proto, std::int64_t nowMs) {
    const std::string address = allocate(server, publicKey);
    // Replaces the device's earlier entry under a new number, so registering again makes the
    // device the latest one.
    byDevice_[deviceId] = {userId, deviceId, server.id, proto, publicKey, address, nowMs, ++seq_};
    std::string obfs, reality;
    // At most one of the two strings is filled; for any other protocol both go out empty.
    if (proto == "quorguardx") {
        if (server.offersReality)
            reality = realityLink(server, publicKey);
        else
            obfs = awgLines(server, world_.seed());
    }
    return {{"serverId", server.id},
            {"address", address},
            {"serverPublicKey", base64(server.wgKey.pub.data(), server.wgKey.pub.size())},
            {"endpoint", endpointOf(server)},
            {"dns", "1.1.1.1"},
            {"obfs", obfs},
            {"reality", reality},
            {"proto", proto},
            {"persistentKeepalive", 25}};
}

bool SimRegistry::revoke(const std::string& deviceId) { return byDevice_.erase(deviceId) > 0; }

void SimRegistry::revokeUser(const std::string& userId) {
    std::erase_if(byDevice_, [&](const auto& kv) { return kv.second.userId == userId; });
}

// The map has one entry per device, so this counts devices, not registrations made over time.
int SimRegistry::activeOn(const std::string& serverId) const {
    int n = 0;
    for (const auto& [dev, r] : byDevice_)
        if (r.serverId == serverId) ++n;
    return n;
}

std::optional<Registration> SimRegistry::latest() const {
    std::optional<Registration> best;
    // The map is sorted by device id, so the newest has to be searched for. seq is compared rather
    // than atMs because it also orders registrations made in the same millisecond.
    for (const auto& [dev, r] : byDevice_)
        if (!best || r.seq > best->seq) best = r;
    return best;
}

}  // namespace qx::sim
