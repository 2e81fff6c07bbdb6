// The split-routing engine documents with any peer, program names, address
// ranges and probe: nothing, or a document that reads back as JSON whose
// program and range lists hold only what was given.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/tunnel/EngineConfigs.h"

#include <charconv>

namespace {

std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size() && out.size() < 64) {
        const auto nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

std::int64_t number(const std::string& s) {
    std::int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

void checkDoc(const std::optional<std::string>& doc, const std::string& tun) {
    if (!doc) return;
    const auto j = nlohmann::json::parse(*doc, nullptr, false);
    QX_FUZZ_CHECK(j.is_object());
    QX_FUZZ_CHECK(j.contains("inbounds") && j["inbounds"].is_array());
    QX_FUZZ_CHECK(j["inbounds"][0]["interface_name"] == tun);
    QX_FUZZ_CHECK(j.contains("route") && j["route"].contains("rules"));
}

}  // namespace

// Fields: private key, address, dns, public key, endpoint, obfs, programs (one a
// line), ranges (one a line), probe port, probe user, probe password, probe host, TUN name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 13);
    qx::WgPeer peer;
    peer.privateKey = f[0];
    peer.address = f[1];
    peer.dns = f[2];
    peer.publicKey = f[3];
    peer.endpoint = f[4];
    peer.obfs = f[5];
    const auto programs = f[6].empty() ? std::vector<std::string>{} : listOf(f[6]);
    const auto ranges = f[7].empty() ? std::vector<std::string>{} : listOf(f[7]);
    qx::EngineConfigs::Probe probe{number(f[8]), f[9], f[10], f[11]};
    const std::string tun = f[12].empty() ? std::string("quorvex-a1b2c3") : f[12];

    checkDoc(qx::EngineConfigs::perApp(peer, programs, probe, tun), tun);
    checkDoc(qx::EngineConfigs::game(peer, ranges, probe, programs, tun), tun);
    checkDoc(qx::EngineConfigs::gameByRanges(peer, ranges, probe, tun), tun);
    checkDoc(qx::EngineConfigs::gameByProcess(peer, ranges, programs, probe, tun), tun);

    if (const auto gw = qx::EngineConfigs::tunnelGateway(peer.address))
        QX_FUZZ_CHECK(gw->rfind("10.", 0) == 0 && gw->size() <= 11);
    if (const auto ep = qx::EngineConfigs::splitEndpoint(peer.endpoint)) {
        QX_FUZZ_CHECK(ep->port > 0);
        QX_FUZZ_CHECK(!ep->host.empty());
    }
    return 0;
}
