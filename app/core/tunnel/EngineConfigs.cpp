#include "app/core/tunnel/EngineConfigs.h"

#include "app/core/tunnel/VlessLink.h"
#include "app/core/tunnel/WgPeerCheck.h"
#include "app/core/util/Random.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qx {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kTunAddress = "172.19.0.1/30";
constexpr int kMtu = 1280;

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

void addUnique(std::vector<std::string>& list, std::string v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(std::move(v));
}

std::vector<std::string> cleanNames(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (auto t = trimmed(n); !t.empty()) addUnique(out, std::move(t));
    return out;
}

// Throws on invalid UTF-8: a builder's caller turns that into "nothing".
std::string encode(const Json& doc) { return doc.dump(); }

Json log() { return Json{{"level", "warn"}}; }
Json direct() { return Json{{"type", "direct"}, {"tag", "direct"}}; }
Json sniff() { return Json{{"action", "sniff"}}; }
Json hijackDns() { return Json{{"protocol", "dns"}, {"action", "hijack-dns"}}; }

bool hasProbe(const EngineConfigs::Probe& p) { return !p.user.empty() && !p.password.empty(); }

Json probeInbound(const EngineConfigs::Probe& p) {
    return Json{{"type", "http"},
                {"tag", "probe-in"},
                {"listen", "127.0.0.1"},
                {"listen_port", p.port},
                {"users", Json::array({Json{{"username", p.user}, {"password", p.password}}})}};
}

Json probeRule(const EngineConfigs::Probe& p) {
    return Json{{"inbound", Json::array({"probe-in"})}, {"domain", Json::array({p.host})}, {"outbound", "wg-out"}};
}

Json wgEndpoint(const WgPeer& peer, const EngineConfigs::Endpoint& ep) {
    return Json{{"type", "wireguard"},
                {"tag", "wg-out"},
                {"mtu", kMtu},
                {"address", listItems(peer.address)},
                {"private_key", peer.privateKey},
                {"peers", Json::array({Json{{"address", ep.host},
                                            {"port", ep.port},
                                            {"public_key", peer.publicKey},
                                            {"allowed_ips", Json::array({"0.0.0.0/0"})},
                                            {"persistent_keepalive_interval", 25}}})}};
}

std::optional<EngineConfigs::Endpoint> usablePeer(const WgPeer& peer) {
    if (peer.publicKey.empty() || peer.privateKey.empty() || peer.address.empty() || !peer.obfs.empty())
        return std::nullopt;
    return EngineConfigs::splitEndpoint(peer.endpoint);
}

// The engine takes one resolver: the first of the peer's list.
std::string tunnelResolver(const std::string& dns) {
    const std::string first = listItems(dns).front();
    return first.empty() ? std::string("1.1.1.1") : first;
}

Json ipCidrRule(const std::vector<std::string>& cidrs) {
    return Json{{"ip_cidr", cidrs}, {"outbound", "wg-out"}};
}

// How a document's tun inbound differs from the others.
struct TunShape {
    bool strictRoute = false;
    const char* stack = "gvisor";
    std::vector<std::string> routeAddress;  // when not empty, all that it captures
};

Json tunInbound(const std::string& tunName, const TunShape& shape) {
    Json in{{"type", "tun"},
            {"tag", "tun-in"},
            {"interface_name", tunName},
            {"address", Json::array({kTunAddress})},
            {"mtu", kMtu},
            {"auto_route", true}};
    if (!shape.routeAddress.empty()) in["route_address"] = shape.routeAddress;
    in["strict_route"] = shape.strictRoute;
    in["stack"] = shape.stack;
    return in;
}

std::optional<Json> perAppDoc(const WgPeer& peer, const std::vector<std::string>& programs,
                              const EngineConfigs::Probe& probe, const std::string& tunName) {
    const auto ep = usablePeer(peer);
    if (!ep) return std::nullopt;
    const auto names = cleanNames(programs);
    if (names.empty()) return std::nullopt;

    Json dns;
    dns["servers"] = Json::array(
        {Json{{"type", "udp"}, {"tag", "dns-thang"}, {"server", "1.1.1.1"}},
         Json{{"type", "udp"}, {"tag", "dns-ham"}, {"server", tunnelResolver(peer.dns)}, {"detour", "wg-out"}}});
    dns["rules"] = Json::array({Json{{"process_name", names}, {"server", "dns-ham"}}});
    dns["independent_cache"] = true;
    dns["strategy"] = "ipv4_only";

    Json inbounds = Json::array({tunInbound(tunName, {.strictRoute = false, .stack = "gvisor"})});
    Json rules = Json::array({sniff(), hijackDns()});
    if (hasProbe(probe)) {
        inbounds.push_back(probeInbound(probe));
        rules.push_back(probeRule(probe));
        rules.push_back(Json{{"inbound", Json::array({"probe-in"})}, {"action", "reject"}});
    }
    rules.push_back(Json{{"process_name", names}, {"ip_is_private", true}, {"outbound", "direct"}});
    rules.push_back(Json{{"process_name", names}, {"ip_version", 6}, {"action", "reject"}});
    rules.push_back(Json{{"process_name", names}, {"outbound", "wg-out"}});

    Json route;
    route["default_domain_resolver"] = "dns-thang";
    route["rules"] = std::move(rules);
    route["final"] = "direct";
    route["auto_detect_interface"] = true;

    Json doc;
    doc["log"] = log();
    doc["dns"] = std::move(dns);
    doc["inbounds"] = std::move(inbounds);
    doc["endpoints"] = Json::array({wgEndpoint(peer, *ep)});
    doc["outbounds"] = Json::array({direct()});
    doc["route"] = std::move(route);
    return doc;
}

}  // namespace

std::optional<std::string> EngineConfigs::reality(const std::string& link, const std::string& tunName) {
    try {
        const auto l = parseVlessLink(link);
        if (!l) return std::nullopt;
        Json doc;
        doc["log"] = log();
        doc["dns"] = Json{{"servers", Json::array({Json{{"type", "udp"}, {"server", "1.1.1.1"}, {"tag", "dns-remote"}}})},
                          {"strategy", "ipv4_only"}};
        doc["inbounds"] = Json::array({tunInbound(tunName, {.strictRoute = true, .stack = "gvisor"})});
        Json tls{{"enabled", true},
                 {"server_name", l->serverName},
                 {"utls", Json{{"enabled", true}, {"fingerprint", l->fingerprint}}},
                 {"reality", Json{{"enabled", true}, {"public_key", l->publicKey}, {"short_id", l->shortId}}}};
        doc["outbounds"] = Json::array({Json{{"type", "vless"},
                                             {"tag", "proxy"},
                                             {"server", l->host},
                                             {"server_port", l->port},
                                             {"uuid", l->uuid},
                                             {"flow", l->flow},
                                             {"tls", std::move(tls)}},
                                        direct()});
        doc["route"] = Json{{"rules", Json::array({sniff(), hijackDns()})}, {"final", "proxy"}, {"auto_detect_interface", true}};
        return encode(doc);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> EngineConfigs::perApp(const WgPeer& peer, const std::vector<std::string>& programs,
                                                 const Probe& probe, const std::string& tunName) {
    try {
        auto doc = perAppDoc(peer, programs, probe, tunName);
        if (!doc) return std::nullopt;
        return encode(*doc);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> EngineConfigs::game(const WgPeer& peer, const std::vector<std::string>& ranges,
                                               const Probe& probe, const std::vector<std::string>& programs,
                                               const std::string& tunName) {
    if (!programs.empty()) return gameByProcess(peer, ranges, programs, probe, tunName);
    return gameByRanges(peer, ranges, probe, tunName);
}

std::optional<std::string> EngineConfigs::gameByRanges(const WgPeer& peer, const std::vector<std::string>& ranges,
                                                       const Probe& probe, const std::string& tunName) {
    try {
        const auto ep = usablePeer(peer);
        if (!ep || ranges.empty()) return std::nullopt;
        const auto gw = tunnelGateway(peer.address);

        TunShape tun{.strictRoute = false, .stack = "system", .routeAddress = ranges};
        if (gw) tun.routeAddress.push_back(*gw + "/32");
        Json inbounds = Json::array({tunInbound(tunName, tun)});
        Json rules = Json::array({sniff(), hijackDns()});
        if (hasProbe(probe)) {
            inbounds.push_back(probeInbound(probe));
            rules.push_back(probeRule(probe));
        }
        rules.push_back(ipCidrRule(ranges));
        if (gw) rules.push_back(ipCidrRule({*gw + "/32"}));

        Json doc;
        doc["log"] = log();
        doc["dns"] = Json{{"servers", Json::array({Json{{"type", "local"}, {"tag", "dns-thang"}}})},
                          {"strategy", "ipv4_only"}};
        doc["inbounds"] = std::move(inbounds);
        doc["endpoints"] = Json::array({wgEndpoint(peer, *ep)});
        doc["outbounds"] = Json::array({direct()});
        doc["route"] = Json{{"rules", std::move(rules)}, {"final", "direct"}, {"auto_detect_interface", true}};
        return encode(doc);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> EngineConfigs::gameByProcess(const WgPeer& peer, const std::vector<std::string>& ranges,
                                                        const std::vector<std::string>& programs, const Probe& probe,
                                                        const std::string& tunName) {
    try {
        std::vector<std::string> names;
        for (const auto& p : programs) {
            auto t = trimmed(p);
            if (t.empty()) continue;
            std::string lower = QString::fromStdString(t).toLower().toStdString();
            addUnique(names, std::move(t));
            addUnique(names, std::move(lower));
        }
        auto doc = perAppDoc(peer, names, probe, tunName);
        if (!doc) return std::nullopt;
        for (auto& s : (*doc)["dns"]["servers"]) {
            if (s.value("tag", "") == "dns-thang") {
                s = Json{{"type", "local"}, {"tag", "dns-thang"}};
                break;
            }
        }
        auto& rules = (*doc)["route"]["rules"];
        if (!ranges.empty()) rules.push_back(ipCidrRule(ranges));
        if (auto gw = tunnelGateway(peer.address)) rules.push_back(ipCidrRule({*gw + "/32"}));
        return encode(*doc);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> EngineConfigs::tunnelGateway(const std::string& address) {
    // Of a dual-stack list, the first address that is not IPv6.
    const auto items = listItems(address);
    const auto v4 = std::find_if(items.begin(), items.end(), [](const std::string& a) {
        return a.find(':') == std::string::npos;
    });
    if (v4 == items.end()) return std::nullopt;
    const std::string ip = v4->substr(0, v4->find('/'));
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = ip.find('.', start);
        parts.push_back(ip.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 4 || parts[0] != "10") return std::nullopt;
    const std::string& second = parts[1];
    if (second.empty() || second.size() > 9 ||
        !std::all_of(second.begin(), second.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(second);
    if (n > 255) return std::nullopt;
    return "10." + std::to_string(n) + ".0.1";
}

std::optional<EngineConfigs::Endpoint> EngineConfigs::splitEndpoint(const std::string& endpoint) {
    const auto colon = endpoint.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const std::string port = endpoint.substr(colon + 1);
    if (port.empty() || port.size() > 18 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::int64_t p = std::stoll(port);
    if (p <= 0) return std::nullopt;
    return Endpoint{endpoint.substr(0, colon), p};
}

std::string EngineConfigs::newTunName(Random& random) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = "quorvex-";
    for (int i = 0; i < 6; ++i) name += kDigits[random.below(36)];
    return name;
}

}  // namespace qx
