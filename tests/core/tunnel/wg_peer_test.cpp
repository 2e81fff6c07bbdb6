// WireGuard configuration text, the peer check in front of it, and the device key pair.
#include "app/core/tunnel/WgKeyPair.h"
#include "app/core/tunnel/WgPeer.h"
#include "app/core/tunnel/WgPeerCheck.h"
#include "app/core/util/Random.h"
#include "tests/support/FixedRandom.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qx::WgPeer;

const std::string kPriv = "cGVlcnByaXZhdGVrZXlwZWVycHJpdmF0ZWtleTAwMDA=";  // 32 bytes
const std::string kPub = "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDA=";   // 32 bytes

WgPeer peer() { return WgPeer{kPriv, "10.8.0.7/32", "10.8.0.1", kPub, "vpn.example.net:51820", "", ""}; }

TEST(WgPeerConfig, PlainPeerGolden) {
    EXPECT_EQ(peer().toConfig(),
              "[Interface]\n"
              "PrivateKey = " + kPriv + "\n"
              "Address = 10.8.0.7/32\n"
              "DNS = 10.8.0.1\n"
              "MTU = 1280\n"
              "\n"
              "[Peer]\n"
              "PublicKey = " + kPub + "\n"
              "Endpoint = vpn.example.net:51820\n"
              "AllowedIPs = 0.0.0.0/0, ::/0\n"
              "PersistentKeepalive = 25\n");
}

TEST(WgPeerConfig, ObfsLinesWithAndWithoutFinalLineEnd) {
    const std::string expected =
        "[Interface]\n"
        "PrivateKey = " + kPriv + "\n"
        "Address = 10.8.0.7\n"
        "DNS = 1.1.1.1\n"
        "MTU = 1280\n"
        "Jc = 4\n"
        "H1 = 12345\n"
        "\n"
        "[Peer]\n"
        "PublicKey = " + kPub + "\n"
        "Endpoint = 192.0.2.1:443\n"
        "AllowedIPs = 0.0.0.0/0, ::/0\n"
        "PersistentKeepalive = 25\n";
    for (const std::string obfs : {"Jc = 4\nH1 = 12345", "Jc = 4\nH1 = 12345\n"}) {
        WgPeer p{kPriv, "10.8.0.7", "1.1.1.1", kPub, "192.0.2.1:443", obfs, ""};
        EXPECT_EQ(p.toConfig(), expected) << obfs;
    }
}

TEST(WgPeerConfig, EmptyFieldsStillGiveTheirLines) {
    const std::string t = WgPeer{}.toConfig();
    EXPECT_NE(t.find("\nDNS = \n"), std::string::npos);
    EXPECT_NE(t.find("\nEndpoint = \n"), std::string::npos);
    EXPECT_EQ(t.find('\r'), std::string::npos);
    EXPECT_NE(t.find("MTU = 1280\n\n[Peer]\n"), std::string::npos);
}

// ---- the check in front of the file ----

TEST(WgPeerCheck, AcceptsWellFormedPeers) {
    EXPECT_EQ(qx::checkWgPeer(peer()), std::nullopt);
    WgPeer p = peer();
    p.address = "10.8.0.7";
    p.endpoint = "[2001:db8::1]:51820";
    p.obfs = "Jc = 4\nJmin = 40\nJmax = 70\nS1 = 0\nS2 = 0\nH1 = 1\nH2 = 2\nH3 = 3\nH4 = 4\nI1 = <b 0xf6ab3267fa><r 16>\nItime=120\n";
    EXPECT_EQ(qx::checkWgPeer(p), std::nullopt);
}

// Any field that could add a line or a section to the file a system service reads.
TEST(WgPeerCheck, InjectionAndMalformedFieldsAreRejected) {
    struct Case {
        const char* name;
        std::function<void(WgPeer&)> spoil;
    };
    const std::vector<Case> cases = {
        {"LF in private key", [](WgPeer& p) { p.privateKey += "\n"; }},
        {"[Peer] in address", [](WgPeer& p) { p.address = "10.8.0.7/32\n[Peer]"; }},
        {"LF in dns", [](WgPeer& p) { p.dns = "10.8.0.1\nPostUp = calc.exe"; }},
        {"CR in dns", [](WgPeer& p) { p.dns = "10.8.0.1\r"; }},
        {"bracket in public key", [](WgPeer& p) { p.publicKey = "[Peer]"; }},
        {"LF in endpoint", [](WgPeer& p) { p.endpoint = "a.example:1\nAllowedIPs = 1.2.3.4/32"; }},
        {"section in obfs", [](WgPeer& p) { p.obfs = "Jc = 4\n[Peer]\nPublicKey = x"; }},
        {"foreign key in obfs", [](WgPeer& p) { p.obfs = "PostUp = cmd.exe /c evil"; }},
        {"obfs without value", [](WgPeer& p) { p.obfs = "Jc = "; }},
        {"short private key", [](WgPeer& p) { p.privateKey = "AAAA"; }},
        {"public key of 33 bytes", [](WgPeer& p) { p.publicKey = "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDAx"; }},
        {"empty public key", [](WgPeer& p) { p.publicKey.clear(); }},
        {"address not an address", [](WgPeer& p) { p.address = "vpn.example.net"; }},
        {"address octet 256", [](WgPeer& p) { p.address = "10.8.0.256/32"; }},
        {"address prefix 33", [](WgPeer& p) { p.address = "10.8.0.7/33"; }},
        {"dns name", [](WgPeer& p) { p.dns = "dns.example"; }},
        {"empty dns", [](WgPeer& p) { p.dns.clear(); }},
        {"endpoint port 0", [](WgPeer& p) { p.endpoint = "vpn.example.net:0"; }},
        {"endpoint port 65536", [](WgPeer& p) { p.endpoint = "vpn.example.net:65536"; }},
        {"endpoint without port", [](WgPeer& p) { p.endpoint = "vpn.example.net"; }},
        {"endpoint blank in host", [](WgPeer& p) { p.endpoint = "vpn example:1"; }},
        {"endpoint bare IPv6", [](WgPeer& p) { p.endpoint = "2001:db8::1:51820"; }},
    };
    for (const auto& c : cases) {
        WgPeer p = peer();
        c.spoil(p);
        const auto why = qx::checkWgPeer(p);
        ASSERT_TRUE(why.has_value()) << c.name;
        EXPECT_EQ(why->find(kPriv), std::string::npos) << "the reason must not carry the private key";
    }
}

// The obfuscation lines as the AmneziaWG tool's reader takes them: line ends with
// or without a carriage return, blank and comment lines, keys in any letter case;
// still never a section, a key it does not set, or a line break inside a line.
TEST(WgPeerCheck, ObfsLinesAsAmneziaWgReadsThem) {
    struct Row {
        std::string obfs;
        bool accepted;
    };
    const Row rows[] = {
        {"Jc = 4\r\nJmin = 40\r\nJmax = 70\r\n", true},
        {"Jc = 4\r\nH1 = 1", true},
        {"Jc = 4\r", true},
        {"Jc = 4\n\nJmin = 40", true},
        {"\nJc = 4\n\n", true},
        {"Jc = 4\n   \t\nH1 = 1", true},
        {"Jc = 4\r\n\r\nH1 = 1\r\n", true},
        {"jc = 4\njmin = 40\nJMAX = 70\ns1 = 0\nh4 = 4\ni1 = <b 0xf6ab3267fa><r 16>\nITIME = 120", true},
        {"# from the panel\nJc = 4 # junk packets\nH1=1", true},
        {"\tJc\t=\t4\t", true},
        {"Jc = 4\nJc = 5", true},
        // Refused: a section, keys it does not set, a break inside a line, no value.
        {"Jc = 4\r\n[Peer]\r\nPublicKey = x", false},
        {"Jc = 4\n[peer]", false},
        {"jc = 4\n# [Peer]", false},
        {"postup = cmd.exe /c evil", false},
        {"PostUp = cmd.exe /c evil\r\n", false},
        {"Jc = 4\nprivatekey = cGVlcnByaXZhdGVrZXlwZWVycHJpdmF0ZWtleTAwMDA=", false},
        {"Jc = 4\rPostUp = evil", false},
        {"Jc = 4\r\r\n", false},
        {"Jc = 4\rJmin = 40", false},
        {"Jc = ", false},
        {"Jc = # nothing\n", false},
        {"Jc\n", false},
        {"J c = 4", false},
        {"Jc = 4\v", false},
        {"Jc = 4\x0c\n", false},
        {std::string("Jc = 4\0\nJmin = 1", 16), false},
        {"\xC4\xB0" "1 = 4", false},  // a dotted capital I is no ASCII letter
    };
    for (const auto& r : rows) {
        WgPeer p = peer();
        p.obfs = r.obfs;
        EXPECT_EQ(!qx::checkWgPeer(p).has_value(), r.accepted) << testing::PrintToString(r.obfs);
    }
}

// Address and DNS are comma-separated lists of IPv4 and IPv6 addresses (a
// prefix length only in Address); anything else could change what the file says.
TEST(WgPeerCheck, AddressAndDnsLists) {
    struct Case {
        const char* address;
        const char* dns;
        bool ok;
    };
    const Case cases[] = {
        {"10.8.0.7/32, fd00::7/128", "10.8.0.1", true},
        {"10.8.0.7/32,fd00::7/128", "1.1.1.1, 1.0.0.1", true},
        {"10.8.0.7/32,  fd00::7/128", "1.1.1.1,1.0.0.1", true},
        {"fd00::7/128", "2606:4700:4700::1111", true},
        {"fd00::7", "1.1.1.1, 2606:4700:4700::1111", true},
        {"2001:db8:0:0:1:0:0:1/64, ::1/128, ::/0", "::ffff:10.8.0.1", true},
        {"10.8.0.7/24, 10.9.0.7/32, fd00:0:0:0:0:0:0:7/128", "10.8.0.1", true},
        {"::ffff:10.8.0.7/128", "fd00::1", true},
        // Refused: empty items, blanks other than after a comma, line breaks, '[', '=', '#', names.
        {"10.8.0.7/32, ", "10.8.0.1", false},
        {", 10.8.0.7/32", "10.8.0.1", false},
        {"10.8.0.7/32,,fd00::7/128", "10.8.0.1", false},
        {" 10.8.0.7/32", "10.8.0.1", false},
        {"10.8.0.7/32 ", "10.8.0.1", false},
        {"10.8.0.7 /32", "10.8.0.1", false},
        {"10.8.0.7/32 ,fd00::7/128", "10.8.0.1", false},
        {"10.8.0.7/32\t,fd00::7/128", "10.8.0.1", false},
        {"10.8.0.7/32,\nfd00::7/128", "10.8.0.1", false},
        {"10.8.0.7/32\r\nTable = off", "10.8.0.1", false},
        {"[fd00::7]/128", "10.8.0.1", false},
        {"10.8.0.7/32, Table = off", "10.8.0.1", false},
        {"10.8.0.7/32#x", "10.8.0.1", false},
        {"10.8.0.7/32; fd00::7/128", "10.8.0.1", false},
        {"fd00::7/129", "10.8.0.1", false},
        {"fd00::7/", "10.8.0.1", false},
        {"fd00::7/0128", "10.8.0.1", false},
        {"fd00:::7", "10.8.0.1", false},
        {"fd00::7::8", "10.8.0.1", false},
        {"1:2:3:4:5:6:7:8:9", "10.8.0.1", false},
        {"1:2:3:4:5:6:7", "10.8.0.1", false},
        {"1:2:3:4:5:6:7:8::", "10.8.0.1", false},
        {"12345::1", "10.8.0.1", false},
        {"fd00::g", "10.8.0.1", false},
        {"fe80::1%eth0", "10.8.0.1", false},
        {"::ffff:10.8.0.300", "10.8.0.1", false},
        {"10.8.0.7/32", "1.1.1.1/32", false},
        {"10.8.0.7/32", "fd00::1/128", false},
        {"10.8.0.7/32", "1.1.1.1, dns.example", false},
        {"10.8.0.7/32", "1.1.1.1,", false},
        {"10.8.0.7/32", "1.1.1.1 1.0.0.1", false},
        {"10.8.0.7/32", "1.1.1.1=1", false},
    };
    for (const auto& c : cases) {
        WgPeer p = peer();
        p.address = c.address;
        p.dns = c.dns;
        EXPECT_EQ(!qx::checkWgPeer(p).has_value(), c.ok) << "Address = " << c.address << " DNS = " << c.dns;
    }
}

TEST(WgPeerConfig, DualStackPeerGolden) {
    WgPeer p = peer();
    p.address = "10.8.0.7/32, fd00::7/128";
    p.dns = "10.8.0.1, fd00::1";
    ASSERT_EQ(qx::checkWgPeer(p), std::nullopt);
    EXPECT_EQ(p.toConfig(),
              "[Interface]\n"
              "PrivateKey = " + kPriv + "\n"
              "Address = 10.8.0.7/32, fd00::7/128\n"
              "DNS = 10.8.0.1, fd00::1\n"
              "MTU = 1280\n"
              "\n"
              "[Peer]\n"
              "PublicKey = " + kPub + "\n"
              "Endpoint = vpn.example.net:51820\n"
              "AllowedIPs = 0.0.0.0/0, ::/0\n"
              "PersistentKeepalive = 25\n");
}

// ---- key pair ----

class FailingRandom final : public qx::Random {
public:
    void fill(std::uint8_t*, std::size_t) override { throw std::runtime_error("no entropy"); }
};

using qx::test::FixedRandom;
using qx::test::fromHex;

std::vector<std::uint8_t> decode(const std::string& b64) {
    unsigned char raw[32];
    if (!qx::base64Decode32(b64, raw)) return {};
    return {raw, raw + 32};
}

TEST(WgKeyPair, Rfc7748AliceVector) {
    FixedRandom r(fromHex(qx::test::kRfc7748AlicePrivate));
    const auto kp = qx::makeWgKeyPair(r);
    auto clamped = fromHex(qx::test::kRfc7748AlicePrivate);
    clamped[0] &= 248;
    clamped[31] = static_cast<std::uint8_t>((clamped[31] & 127) | 64);
    EXPECT_EQ(decode(kp.privateKey), clamped);
    EXPECT_EQ(decode(kp.publicKey), fromHex(qx::test::kRfc7748AlicePublic));
}

// The public half of a stored private key: the RFC's keys as drawn (X25519
// clamps the scalar itself), and texts that are no key.
TEST(WgKeyPair, PublicHalfOfAPrivateKey) {
    struct Pair {
        const char *priv, *pub;
    };
    for (const Pair& p : {Pair{qx::test::kRfc7748AlicePrivate, qx::test::kRfc7748AlicePublic},
                          Pair{qx::test::kRfc7748BobPrivate, qx::test::kRfc7748BobPublic}}) {
        const auto priv = fromHex(p.priv);
        const auto pub = qx::publicKeyOf(qx::base64Encode(priv.data(), priv.size()));
        ASSERT_TRUE(pub);
        EXPECT_EQ(decode(*pub), fromHex(p.pub));
    }
    FixedRandom r(fromHex(qx::test::kRfc7748BobPrivate));
    const auto kp = qx::makeWgKeyPair(r);
    EXPECT_EQ(qx::publicKeyOf(kp.privateKey), kp.publicKey);
    for (const std::string& bad : std::vector<std::string>{"", "not base64", "AAAA", kp.privateKey + "A",
                                                            kp.privateKey.substr(0, 43) + "!"})
        EXPECT_EQ(qx::publicKeyOf(bad), std::nullopt) << bad;
}

TEST(WgKeyPair, ClampedAndPaddedForEveryDraw) {
    for (std::uint8_t fillByte : {0x00, 0xff, 0x5a}) {
        FixedRandom r({fillByte});
        const auto kp = qx::makeWgKeyPair(r);
        ASSERT_EQ(kp.privateKey.size(), 44u);
        ASSERT_EQ(kp.publicKey.size(), 44u);
        EXPECT_EQ(kp.privateKey.back(), '=');
        const auto sk = decode(kp.privateKey);
        ASSERT_EQ(sk.size(), 32u);
        EXPECT_EQ(sk[0] & 7, 0);
        EXPECT_EQ(sk[31] & 128, 0);
        EXPECT_EQ(sk[31] & 64, 64);
    }
    const auto a = QCoro::waitFor(qx::generateWgKeyPair());
    const auto b = QCoro::waitFor(qx::generateWgKeyPair());
    EXPECT_NE(a.privateKey, b.privateKey);
    EXPECT_EQ(decode(a.publicKey).size(), 32u);
}

qx::Task<void> awaitKeys(std::string* error) {
    try {
        co_await qx::generateWgKeyPair();
    } catch (const std::exception& e) {
        *error = e.what();
    }
}

TEST(WgKeyPair, RandomFailurePropagates) {
    FailingRandom bad;
    EXPECT_THROW(qx::makeWgKeyPair(bad), std::runtime_error);
    qx::Random::setInstance(&bad);
    std::string error;
    awaitKeys(&error);  // completes at once: nothing in it waits
    qx::Random::setInstance(nullptr);
    EXPECT_EQ(error, "no entropy");
}

}  // namespace
