// The engine's JSON documents byte for byte, the VLESS link reader, endpoints
// and the tunnel gateway.
#include "app/core/tunnel/EngineConfigs.h"
#include "app/core/tunnel/VlessLink.h"
#include "app/core/tunnel/VpnTunnel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using qx::EngineConfigs;
using qx::WgPeer;

// Feeds a fixed peer, probe and link through the document builders and compares the text that
// comes out. Three split-routing goldens are joined from the shared fragments below, so a change
// to one fragment moves all three; the other tests search for single substrings or expect an empty
// optional. Tables cover the parsers the builders lean on: endpoint, gateway and link. The
// interface name is fixed here because VpnTunnel makes a new one per document, which would defeat
// an exact comparison.
const std::string kTun = "quorvex-abc123";
// Port, user and password come back in kProbeInbound and the domain in kProbeRule, so a value
// changed here has to change in those strings too.
const EngineConfigs::Probe kProbe{39123, "qxabc", "pw24", "probe.example"};

// Returned by value, so a test can spoil one field without touching the next test's peer. The last
// two fields stay empty; a filled obfs makes the builders refuse the peer.
WgPeer peer() {
    return WgPeer{"PRIV", "10.8.0.7/32", "10.8.0.1", "PUB", "vpn.example.net:51820", "", ""};
}

// Fragments carry no outer braces or separating commas; each golden adds them where it joins the
// pieces.
const std::string kLog = R"("log":{"level":"warn"})";
// The peer's "vpn.example.net:51820" appears split into an address and a numeric port. allowed_ips
// admits any IPv4 destination, so the route rules alone decide what goes through this endpoint.
const std::string kWgEndpoint =
    R"("endpoints":[{"type":"wireguard","tag":"wg-out","mtu":1280,"address":["10.8.0.7/32"],"private_key":"PRIV",)"
    R"("peers":[{"address":"vpn.example.net","port":51820,"public_key":"PUB","allowed_ips":["0.0.0.0/0"],)"
    R"("persistent_keepalive_interval":25}]}])";
// Bound to loopback and guarded by a user and password, so only a local client that knows both can
// send through it.
const std::string kProbeInbound =
    R"({"type":"http","tag":"probe-in","listen":"127.0.0.1","listen_port":39123,)"
    R"("users":[{"username":"qxabc","password":"pw24"}]})";
// Sniffing has to come first: the dns rule matches on a protocol that is known only once the
// connection has been sniffed.
const std::string kFirstRules = R"({"action":"sniff"},{"protocol":"dns","action":"hijack-dns"})";
// Matches on inbound and domain together, so the probe port reaches the WireGuard endpoint for
// this one host and no other.
const std::string kProbeRule = R"({"inbound":["probe-in"],"domain":["probe.example"],"outbound":"wg-out"})";

// The link is untidy on purpose: blanks around it, capitals in the host, a fragment at the end and
// no flow. The document shows the host in lower case, no trace of the fragment, and the default
// flow filled in.
TEST(EngineConfigs, RealityGolden) {
    const auto doc = EngineConfigs::reality(
        "  vless://0b1c2d3e-uuid@Reality.Example.com:443?security=reality&pbk=PUBKEY123&sni=www.example.org"
        "&fp=firefox&sid=ab12&type=tcp#My%20Server \n",
        kTun);
    // Stops the test on an empty result, since dereferencing an empty optional in the next check
    // is undefined behaviour.
    ASSERT_TRUE(doc);
    // Key order counts, not just content: the DNS server here has its tag last, while the split
    // documents put it right after the type. A builder that sorted its keys would fail although
    // the JSON meant the same.
    EXPECT_EQ(*doc,
              "{" + kLog +
                  R"(,"dns":{"servers":[{"type":"udp","server":"1.1.1.1","tag":"dns-remote"}],"strategy":"ipv4_only"},)"
                  R"("inbounds":[{"type":"tun","tag":"tun-in","interface_name":"quorvex-abc123","address":["172.19.0.1/30"],)"
                  R"("mtu":1280,"auto_route":true,"strict_route":true,"stack":"gvisor"}],)"
                  R"("outbounds":[{"type":"vless","tag":"proxy","server":"reality.example.com","server_port":443,)"
                  R"("uuid":"0b1c2d3e-uuid","flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"www.example.org",)"
                  R"("utls":{"enabled":true,"fingerprint":"firefox"},"reality":{"enabled":true,"public_key":"PUBKEY123",)"
                  R"("short_id":"ab12"}}},{"type":"direct","tag":"direct"}],)"
                  R"("route":{"rules":[)" + kFirstRules + R"(],"final":"proxy","auto_detect_interface":true}})");
}

// Five names go in and two come out: " chrome.exe " is trimmed and makes the second entry a
// duplicate, and the two blank entries are dropped. First-seen order is kept.
TEST(EngineConfigs, PerAppGolden) {
    const auto doc = EngineConfigs::perApp(peer(), {" chrome.exe ", "chrome.exe", "", "  ", "Telegram.exe"}, kProbe, kTun);
    ASSERT_TRUE(doc);
    // "Telegram.exe" keeps its case and gets no lower-case twin here, unlike in the game document.
    const std::string names = R"(["chrome.exe","Telegram.exe"])";
    // The engine takes the first route rule that matches, so their order is part of the behaviour.
    // Other traffic on the probe inbound is rejected before the process rules; a listed program's
    // private addresses go direct and its IPv6 is rejected before the last rule sends the rest to
    // wg-out. With that last rule placed earlier, the two above it would no longer apply. Unlisted
    // programs fall through to "direct".
    EXPECT_EQ(*doc,
              "{" + kLog +
                  R"(,"dns":{"servers":[{"type":"udp","tag":"dns-thang","server":"1.1.1.1"},)"
                  R"({"type":"udp","tag":"dns-ham","server":"10.8.0.1","detour":"wg-out"}],)"
                  R"("rules":[{"process_name":)" + names + R"(,"server":"dns-ham"}],"independent_cache":true,"strategy":"ipv4_only"},)"
                  R"("inbounds":[{"type":"tun","tag":"tun-in","interface_name":"quorvex-abc123","address":["172.19.0.1/30"],)"
                  R"("mtu":1280,"auto_route":true,"strict_route":false,"stack":"gvisor"},)" + kProbeInbound + "]," +
                  kWgEndpoint + R"(,"outbounds":[{"type":"direct","tag":"direct"}],)"
                  R"("route":{"default_domain_resolver":"dns-thang","rules":[)" + kFirstRules + "," + kProbeRule +
                  R"(,{"inbound":["probe-in"],"action":"reject"},)"
                  R"({"process_name":)" + names + R"(,"ip_is_private":true,"outbound":"direct"},)"
                  R"({"process_name":)" + names + R"(,"ip_version":6,"action":"reject"},)"
                  R"({"process_name":)" + names + R"(,"outbound":"wg-out"}],"final":"direct","auto_detect_interface":true}})");
}

TEST(EngineConfigs, GameByRangesGolden) {
    // The empty process list selects the by-ranges form, where route_address limits what enters
    // the tun at all.
    const auto doc = EngineConfigs::game(peer(), {"203.0.113.0/24", "198.51.100.0/24"}, kProbe, {}, kTun);
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc,
              "{" + kLog +
                  R"(,"dns":{"servers":[{"type":"local","tag":"dns-thang"}],"strategy":"ipv4_only"},)"
                  R"("inbounds":[{"type":"tun","tag":"tun-in","interface_name":"quorvex-abc123","address":["172.19.0.1/30"],)"
                  R"("mtu":1280,"auto_route":true,"route_address":["203.0.113.0/24","198.51.100.0/24","10.8.0.1/32"],)"
                  R"("strict_route":false,"stack":"system"},)" + kProbeInbound + "]," + kWgEndpoint +
                  R"(,"outbounds":[{"type":"direct","tag":"direct"}],"route":{"rules":[)" + kFirstRules + "," + kProbeRule +
                  R"(,{"ip_cidr":["203.0.113.0/24","198.51.100.0/24"],"outbound":"wg-out"},)"
                  R"({"ip_cidr":["10.8.0.1/32"],"outbound":"wg-out"}],"final":"direct","auto_detect_interface":true}})");
}

// A process list switches the game document to the per-app shape: route_address is gone, and the
// ranges move to rules at the end.
TEST(EngineConfigs, GameByProcessGolden) {
    WgPeer p = peer();
    p.dns = "";  // the tunnel's resolver falls back to 1.1.1.1
    const auto doc = EngineConfigs::game(p, {"203.0.113.0/24"}, kProbe, {"Game.exe", " game.exe", "Launcher.EXE", ""}, kTun);
    ASSERT_TRUE(doc);
    // Each name is followed by its lower-case form when that differs, and duplicates are dropped:
    // Game.exe adds game.exe, so the trimmed " game.exe" adds nothing, and Launcher.EXE adds
    // launcher.exe.
    const std::string names = R"(["Game.exe","game.exe","Launcher.EXE","launcher.exe"])";
    // The process rules stand before the ip_cidr rules, so a listed program is settled by its
    // name; the range rules then catch the same destinations when an unlisted program contacts
    // them.
    EXPECT_EQ(*doc,
              "{" + kLog +
                  R"(,"dns":{"servers":[{"type":"local","tag":"dns-thang"},)"
                  R"({"type":"udp","tag":"dns-ham","server":"1.1.1.1","detour":"wg-out"}],)"
                  R"("rules":[{"process_name":)" + names + R"(,"server":"dns-ham"}],"independent_cache":true,"strategy":"ipv4_only"},)"
                  R"("inbounds":[{"type":"tun","tag":"tun-in","interface_name":"quorvex-abc123","address":["172.19.0.1/30"],)"
                  R"("mtu":1280,"auto_route":true,"strict_route":false,"stack":"gvisor"},)" + kProbeInbound + "]," +
                  kWgEndpoint + R"(,"outbounds":[{"type":"direct","tag":"direct"}],)"
                  R"("route":{"default_domain_resolver":"dns-thang","rules":[)" + kFirstRules + "," + kProbeRule +
                  R"(,{"inbound":["probe-in"],"action":"reject"},)"
                  R"({"process_name":)" + names + R"(,"ip_is_private":true,"outbound":"direct"},)"
                  R"({"process_name":)" + names + R"(,"ip_version":6,"action":"reject"},)"
                  R"({"process_name":)" + names + R"(,"outbound":"wg-out"},)"
                  R"({"ip_cidr":["203.0.113.0/24"],"outbound":"wg-out"},{"ip_cidr":["10.8.0.1/32"],"outbound":"wg-out"}],)"
                  R"("final":"direct","auto_detect_interface":true}})");
}

TEST(EngineConfigs, SplitDocumentsWithoutProbeOrGateway) {
    WgPeer p = peer();
    p.address = "192.168.1.2/32";
    // An empty user alone turns the probe off, even though port, password and host are set.
    const EngineConfigs::Probe noProbe{39123, "", "pw", "probe.example"};
    const auto ranges = EngineConfigs::game(p, {"203.0.113.0/24"}, noProbe, {}, kTun);
    ASSERT_TRUE(ranges);
    EXPECT_EQ(ranges->find("probe-in"), std::string::npos);
    EXPECT_EQ(ranges->find("0.1/32"), std::string::npos);  // no gateway rule or route
    // The closing bracket is part of the search text, so it also proves that nothing was appended
    // after the range.
    EXPECT_NE(ranges->find(R"("route_address":["203.0.113.0/24"])"), std::string::npos);
    // No ranges are needed once there is a process name; with no gateway either, the document has
    // no ip_cidr rule at all.
    const auto byProcess = EngineConfigs::game(p, {}, noProbe, {"a.exe"}, kTun);
    ASSERT_TRUE(byProcess);
    EXPECT_EQ(byProcess->find("ip_cidr"), std::string::npos);
    EXPECT_EQ(byProcess->find(R"("inbound":["probe-in"])"), std::string::npos);  // no probe rules
}

TEST(EngineConfigs, UnusableInputsGiveNothing) {
    // Applies one change to a fresh peer, so each row below differs from a usable peer in a single
    // field.
    auto with = [](auto change) {
        WgPeer p = peer();
        change(p);
        return p;
    };
    // The endpoint row lacks a port. The byte 0xff cannot occur in UTF-8, so that address has no
    // valid form as a JSON string.
    const std::vector<std::pair<const char*, WgPeer>> badPeers = {
        {"obfuscated", with([](WgPeer& p) { p.obfs = "Jc = 4"; })},
        {"no public key", with([](WgPeer& p) { p.publicKey.clear(); })},
        {"no private key", with([](WgPeer& p) { p.privateKey.clear(); })},
        {"no address", with([](WgPeer& p) { p.address.clear(); })},
        {"bad endpoint", with([](WgPeer& p) { p.endpoint = "vpn.example.net"; })},
        {"invalid UTF-8", with([](WgPeer& p) { p.address = "10.8.0.7\xff"; })},
    };
    // Every bad peer goes through all three split forms: per-app, game by ranges and game by
    // process. The name is printed because the loop would otherwise not say which row failed.
    for (const auto& [name, p] : badPeers) {
        EXPECT_FALSE(EngineConfigs::perApp(p, {"a.exe"}, kProbe, kTun)) << name;
        EXPECT_FALSE(EngineConfigs::game(p, {"1.2.3.0/24"}, kProbe, {}, kTun)) << name;
        EXPECT_FALSE(EngineConfigs::game(p, {"1.2.3.0/24"}, kProbe, {"a.exe"}, kTun)) << name;
    }
    // Blanks are removed before the list is judged, so two blank names count the same as no names.
    EXPECT_FALSE(EngineConfigs::perApp(peer(), {"", "  "}, kProbe, kTun));
    EXPECT_FALSE(EngineConfigs::perApp(peer(), {}, kProbe, kTun));
    // The game document needs at least one range or one usable process name; a single blank is not
    // one.
    EXPECT_FALSE(EngineConfigs::game(peer(), {}, kProbe, {}, kTun));
    EXPECT_FALSE(EngineConfigs::game(peer(), {}, kProbe, {" "}, kTun));
}

// The port must be all digits and above zero, and both host and colon must be there. An IPv6 host
// keeps its brackets, whereas the link parser strips them.
TEST(EngineConfigs, Endpoints) {
    struct Case {
        const char* text;
        std::optional<EngineConfigs::Endpoint> want;
    };
    const Case cases[] = {
        {"name:443", EngineConfigs::Endpoint{"name", 443}},
        {"192.0.2.1:51820", EngineConfigs::Endpoint{"192.0.2.1", 51820}},
        {"[2001:db8::1]:51820", EngineConfigs::Endpoint{"[2001:db8::1]", 51820}},
        {"name:70000", EngineConfigs::Endpoint{"name", 70000}},  // no upper bound here
        {":443", std::nullopt},
        {"name:", std::nullopt},
        {"name:0", std::nullopt},
        {"name:44x", std::nullopt},
        {"name:-1", std::nullopt},
        {"name", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = EngineConfigs::splitEndpoint(c.text);
        // Ends the test when only one side has a value, so inside the block below both can be
        // dereferenced.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->host, c.want->host) << c.text;
            EXPECT_EQ(got->port, c.want->port) << c.text;
        }
    }
}

TEST(EngineConfigs, Gateways) {
    // The gateway is 10.N.0.1, with N the second piece of the address. The first piece must be
    // exactly "10", so "010" is refused, while the second is read as a number: "010" becomes 10
    // and 300 is out of range. There must be exactly four pieces, and a mask is tolerated.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"10.300.2.5/32", std::nullopt},
        {"10.7.1.1", "10.7.0.1"},
        {"10.8.0.7/32", "10.8.0.1"},
        {"10.010.3.4", "10.10.0.1"},
        {"10.0.x.y", "10.0.0.1"},  // the last two pieces are not looked at
        {"10.255.0.9", "10.255.0.1"},
        {"192.168.1.2", std::nullopt},
        {"010.7.1.1", std::nullopt},
        {"10.7.1", std::nullopt},
        {"10.7.1.1.1", std::nullopt},
        {"10.-1.1.1", std::nullopt},
        {"10..1.1", std::nullopt},
        {"", std::nullopt},
        // A dual-stack list: its first IPv4 address.
        {"10.8.0.7/32, fd00::7/128", "10.8.0.1"},
        {"fd00::7/128,10.9.0.7/32", "10.9.0.1"},
        {"fd00::7/128", std::nullopt},
    };
    for (const auto& [address, want] : cases) {
        EXPECT_EQ(EngineConfigs::tunnelGateway(address), want) << address;
        // The tunnel class has its own entry point for this; running both over one table keeps
        // them from drifting apart.
        EXPECT_EQ(qx::VpnTunnel::tunnelGateway(address), want) << address;
    }
}

// A dual-stack peer: the endpoint gets each address, the tunnel resolver is the
// first of the list.
TEST(EngineConfigs, DualStackPeerInTheSplitDocuments) {
    WgPeer p = peer();
    // The blank after the comma must not reach the JSON: each address becomes its own clean array
    // element.
    p.address = "10.8.0.7/32, fd00::7/128";
    p.dns = "10.8.0.1, fd00::1";
    const auto doc = EngineConfigs::perApp(p, {"a.exe"}, kProbe, kTun);
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->find(R"("address":["10.8.0.7/32","fd00::7/128"])"), std::string::npos) << *doc;
    EXPECT_NE(doc->find(R"({"type":"udp","tag":"dns-ham","server":"10.8.0.1","detour":"wg-out"})"), std::string::npos)
        << *doc;
    // Called directly, without the choice game() makes from the process list. The gateway comes
    // from the IPv4 part of the address list.
    const auto game = EngineConfigs::gameByRanges(p, {"45.10.0.0/16"}, kProbe, kTun);
    ASSERT_TRUE(game);
    EXPECT_NE(game->find(R"("route_address":["45.10.0.0/16","10.8.0.1/32"])"), std::string::npos) << *game;
}

TEST(VlessLink, EdgeCases) {
    // The defaults let a refused row stop after false; its other fields are not read.
    struct Case {
        const char* link;
        bool usable;
        const char* serverName = "";
        const char* flow = "";
        // Zero means the link named no port. The parser reports that as it is and puts no default
        // in its place.
        std::int64_t port = 0;
    };
    // The server name falls back from sni to peer to the host. A missing flow becomes
    // xtls-rprx-vision, but "flow=" counts as given and stays empty. The scheme is matched with
    // its case, and a non-empty pbk and user info are required.
    const Case cases[] = {
        {"vless://id@h.example:443?pbk=K&sni=s.example&peer=p.example", true, "s.example", "xtls-rprx-vision", 443},
        {"vless://id@h.example:443?pbk=K&peer=p.example", true, "p.example", "xtls-rprx-vision", 443},
        {"vless://id@h.example?pbk=K", true, "h.example", "xtls-rprx-vision", 0},
        {"vless://id@h.example:8443?pbk=K&flow=", true, "h.example", "", 8443},
        {"vless://id@h.example:8443?flow=xtls-rprx-direct&pbk=K", true, "h.example", "xtls-rprx-direct", 8443},
        {"\t vless://id@h.example:1?pbk=K \r\n", true, "h.example", "xtls-rprx-vision", 1},
        {"vless://id@[2001:db8::1]:443?pbk=K", true, "2001:db8::1", "xtls-rprx-vision", 443},
        {"vless://h.example:443?pbk=K", false},        // no user info
        {"vless://id@h.example:443?sni=s", false},     // no pbk
        {"vless://id@h.example:443?pbk=", false},      // empty pbk
        {"vless://@h.example:443?pbk=K", false},       // empty user info
        {"vmess://id@h.example:443?pbk=K", false},
        {"VLESS://id@h.example:443?pbk=K", false},
        {"vless://id@h.example:44a?pbk=K", false},     // unparsable port
        {"vless://id@h.example:99999?pbk=K", false},
        {"vless://id@[2001:db8::1?pbk=K", false},      // unclosed bracket
        {"vless://id@h example:443?pbk=K", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto l = qx::parseVlessLink(c.link);
        ASSERT_EQ(l.has_value(), c.usable) << c.link;
        if (!l) {
            // A link the parser refuses must not yield a document either. The continue then skips
            // the field checks, as there is no link to read.
            EXPECT_FALSE(EngineConfigs::reality(c.link, kTun)) << c.link;
            continue;
        }
        EXPECT_EQ(l->serverName, c.serverName) << c.link;
        EXPECT_EQ(l->flow, c.flow) << c.link;
        EXPECT_EQ(l->port, c.port) << c.link;
        // These four hold for each usable row because all are written with "id" and "K" and none
        // sets fp or sid, so the last two checks show the defaults.
        EXPECT_EQ(l->uuid, "id");
        EXPECT_EQ(l->publicKey, "K");
        EXPECT_EQ(l->fingerprint, "chrome");
        EXPECT_EQ(l->shortId, "");
    }
}

TEST(VlessLink, UserInfoAsWrittenAndQueryDecoded) {
    // The user info keeps its %40, while query values are decoded. In "a%2Bb+c" the bare plus
    // becomes a blank and the encoded one a real plus, so plus signs must be replaced before the
    // percent codes. The malformed "%zz" is left as it is.
    const auto l = qx::parseVlessLink("vless://a%40b@h:1?pbk=a%2Bb+c&sid=%zz&fp=");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->uuid, "a%40b");
    EXPECT_EQ(l->publicKey, "a+b c");
    EXPECT_EQ(l->shortId, "%zz");
    // An empty fp is kept; "chrome" stands in only when the parameter is missing.
    EXPECT_EQ(l->fingerprint, "");
    // The key decodes to a quote and a backslash, which would end or break the JSON string if
    // inserted raw.
    const auto doc = EngineConfigs::reality("vless://id@h:1?pbk=%22%5C", kTun);
    ASSERT_TRUE(doc);  // quotes and backslashes are escaped, not spliced
    EXPECT_NE(doc->find(R"("public_key":"\"\\")"), std::string::npos);
}

TEST(EngineConfigs, FreshTunNamePerDocument) {
    // Both calls get the same link, so the two documents can differ only by what is generated for
    // each.
    const auto a = qx::VpnTunnel::_winSbConfig("vless://id@h:1?pbk=K");
    const auto b = qx::VpnTunnel::_winSbConfig("vless://id@h:1?pbk=K");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    const auto name = qx::VpnTunnel::_tenCardMoi();
    // Eight characters of "quorvex-" plus six generated ones make 14, the shape kTun copies.
    // Checking the length first also keeps substr(8) within the string.
    ASSERT_EQ(name.size(), 14u);
    EXPECT_EQ(name.substr(0, 8), "quorvex-");
    for (char c : name.substr(8)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << name;
}

}  // namespace
