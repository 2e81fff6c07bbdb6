// Registration reply -> peer -> check -> WireGuard text. A peer that passes the
// check gives exactly the lines of the template and of its own fields: a reply
// can never add a section or a key of its own choosing.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/api/Api.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/tunnel/WgPeer.h"
#include "app/core/tunnel/WgPeerCheck.h"
#include "app/core/models/JsonText.h"

#include <array>
#include <stdexcept>

namespace {

constexpr const char* kDeviceKey = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

constexpr std::array<std::string_view, 20> kObfsNames = {"Jc", "Jmin", "Jmax", "S1", "S2", "S3", "S4",
                                                         "H1", "H2",   "H3",   "H4", "I1", "I2", "I3",
                                                         "I4", "I5",   "J1",   "J2", "J3", "Itime"};

std::string nameOf(const std::string& line) {
    const auto eq = line.find('=');
    std::string n = line.substr(0, eq);
    while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
    while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.erase(n.begin());
    return n;
}

void checkConfig(const qx::WgPeer& p) {
    const std::string text = p.toConfig();
    // No character that a configuration reader could take as a line end.
    QX_FUZZ_CHECK(text.find('\r') == std::string::npos);
    QX_FUZZ_CHECK(text.find('\0') == std::string::npos);
    const auto lines = linesOf(text);
    std::vector<std::string> expected = {"[Interface]", "PrivateKey = " + p.privateKey, "Address = " + p.address,
                                         "DNS = " + p.dns, "MTU = 1280"};
    const auto obfs = linesOf(p.obfs);
    expected.insert(expected.end(), obfs.begin(), obfs.end());
    for (const char* l : {"", "[Peer]"}) expected.emplace_back(l);
    for (const std::string& l : {"PublicKey = " + p.publicKey, "Endpoint = " + p.endpoint,
                                 std::string("AllowedIPs = 0.0.0.0/0, ::/0"), std::string("PersistentKeepalive = 25")})
        expected.push_back(l);
    QX_FUZZ_CHECK(lines == expected);
    // The obfuscation lines only set AmneziaWG parameters.
    for (const auto& l : obfs) {
        QX_FUZZ_CHECK(!l.empty() && l.front() != '[');
        const std::string n = nameOf(l);
        QX_FUZZ_CHECK(std::find(kObfsNames.begin(), kObfsNames.end(), n) != kObfsNames.end());
    }
    // Exactly two sections.
    int sections = 0;
    for (const auto& l : lines)
        if (!l.empty() && l.front() == '[') ++sections;
    QX_FUZZ_CHECK(sections == 2);
}

}  // namespace

// Fields: device private key (empty: a valid one), server flags ("a": ad blocking
// ready), registration reply JSON.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 3);
    const bool adblockReady = f[1].find('a') != std::string::npos;
    const nlohmann::json reply = qx::json::parseOutside(f[2]);
    qx::DeviceRegistration r;
    try {
        r = qx::Api::readRegistration(reply);
    } catch (const std::runtime_error&) {
        QX_FUZZ_CHECK(!reply.is_object());
        return 0;
    }
    qx::WgPeer p;
    p.privateKey = f[0].empty() ? std::string(kDeviceKey) : f[0];
    p.address = r.address;
    p.dns = qx::tunnelDns(adblockReady, r.address, r.obfs, r.dns);  // as the connection sets it
    p.publicKey = r.serverPublicKey;
    p.endpoint = r.endpoint;
    p.obfs = r.obfs;
    p.reality = r.reality;
    if (const auto why = qx::checkWgPeer(p)) {
        QX_FUZZ_CHECK(!why->empty());
        // The reason never names the device key (unless a reply field copied it).
        const bool copied = (r.address + r.dns + r.endpoint + r.serverPublicKey).find(kDeviceKey) != std::string::npos;
        if (f[0].empty() && !copied) QX_FUZZ_CHECK(why->find(kDeviceKey) == std::string::npos);
        return 0;
    }
    checkConfig(p);
    return 0;
}
