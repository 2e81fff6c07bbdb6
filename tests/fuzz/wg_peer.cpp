// Registration reply -> peer -> check -> WireGuard text. A peer that passes the
// check gives exactly the lines of the template and of its own fields: a reply
// can never add a section or a key of its own choosing.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/api/Api.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/tunnel/WgPeer.h"
#include "app/core/tunnel/WgPeerCheck.h"
#include "app/core/models/JsonText.h"

#include <algorithm>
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

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\v\f") - first + 1);
}

void checkConfig(const qx::WgPeer& p) {
    const std::string text = p.toConfig();
    QX_FUZZ_CHECK(text.find('\0') == std::string::npos);
    // A carriage return only ends a line.
    for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
        QX_FUZZ_CHECK(at + 1 < text.size() && text[at + 1] == '\n');
    // The template's own lines around the server's obfuscation lines, as they are.
    const std::string head = "[Interface]\nPrivateKey = " + p.privateKey + "\nAddress = " + p.address +
                             "\nDNS = " + p.dns + "\nMTU = 1280\n";
    const std::string tail = "\n[Peer]\nPublicKey = " + p.publicKey + "\nEndpoint = " + p.endpoint +
                             "\nAllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25\n";
    const std::string obfs = p.obfs.empty() || p.obfs.back() == '\n' ? p.obfs : p.obfs + "\n";
    QX_FUZZ_CHECK(text == head + obfs + tail);
    // Read as the tunnel tool reads it ('#' to the end and blanks dropped, names in
    // lower case): two sections, and in each only the keys this program writes or
    // the obfuscation parameters.
    std::vector<std::string> allowed = {"privatekey", "address", "dns", "mtu"};
    for (auto n : kObfsNames) allowed.push_back(lower(std::string(n)));
    const std::vector<std::string> peerKeys = {"publickey", "endpoint", "allowedips", "persistentkeepalive"};
    int sections = 0;
    for (const auto& raw : linesOf(text)) {
        const std::string line = trimmed(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        if (line.front() == '[') {
            QX_FUZZ_CHECK(lower(line) == (sections == 0 ? "[interface]" : "[peer]"));
            ++sections;
            continue;
        }
        const auto eq = line.find('=');
        QX_FUZZ_CHECK(eq != std::string::npos);
        const std::string key = lower(trimmed(line.substr(0, eq)));
        const auto& keys = sections == 1 ? allowed : peerKeys;
        QX_FUZZ_CHECK(sections > 0 && std::find(keys.begin(), keys.end(), key) != keys.end());
    }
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
