#pragma once
// The generated world of the simulator: countries, about 30 servers with their
// keys and loads, which servers are blocked for a caller's country, and the
// best-server and optimal lists. Deterministic for a seed.
#include "sim/backend/SimCrypto.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace qx::sim {

struct SimCountry {
    std::string code;  // lower case
    std::string name;
    double lat = 0, lon = 0;
    std::string colo;  // airport code shown by the trace text
    std::string city;  // for the geo-IP answer
};

struct SimServer {
    int index = 0;
    std::string id;
    std::string country, countryCode, state;
    std::string ipAddress;
    bool adblockReady = false;
    int baseLoad = 0;
    std::string createdAt;
    double lat = 0, lon = 0;
    X25519Pair wgKey;        // the server's tunnel key
    X25519Pair realityKey;   // the Reality key of its engine
    std::string realityShortId;
    bool offersReality = false;  // a quorguardx registration gets a Reality link (else AmneziaWG lines)
    int asn = 0;
};

class SimWorld {
public:
    // qgxMode: "awg", "reality" or "mixed".
    // serverNet: the servers' addresses are 127.serverNet.*.*
    SimWorld(std::uint64_t seed, const std::string& qgxMode, int serverNet = 81);

    std::uint64_t seed() const { return seed_; }
    const std::vector<SimServer>& servers() const { return servers_; }
    const std::vector<SimCountry>& countries() const { return countries_; }
    const SimServer* server(const std::string& id) const;
    const SimCountry* country(const std::string& code) const;

    // Blocked in the network of a caller from this country (never in its own country).
    bool blockedFor(const SimServer& s, const std::string& callerCc) const;
    // Estimated round trip from a caller's country to a server, in ms.
    int rttFrom(const std::string& callerCc, const SimServer& s) const;
    // Ranked for a caller: the best few and the longer optimal list.
    using LoadOf = std::function<int(const SimServer&)>;
    std::vector<const SimServer*> best(const std::string& callerCc, const LoadOf& load) const;
    std::vector<const SimServer*> optimal(const std::string& callerCc, const LoadOf& load) const;

    // The backend's JSON of one server as seen by a caller from callerCc.
    nlohmann::ordered_json serverJson(const SimServer& s, const std::string& callerCc, int load) const;

private:
    std::vector<const SimServer*> ranked(const std::string& callerCc, const LoadOf& load) const;

    std::uint64_t seed_;
    std::vector<SimCountry> countries_;
    std::vector<SimServer> servers_;
};

// Great-circle distance in km.
double distanceKm(double lat1, double lon1, double lat2, double lon2);

}  // namespace qx::sim
