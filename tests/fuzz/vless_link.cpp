// VLESS links from a registration reply: parsed or refused, and the Reality
// document built from them always reads back as JSON with the link's values.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/tunnel/EngineConfigs.h"
#include "app/core/tunnel/VlessLink.h"

// Fields: the link, the TUN interface name (empty: a usual one).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 2);
    const std::string tun = f[1].empty() ? std::string("quorvex-a1b2c3") : f[1];
    const auto link = qx::parseVlessLink(f[0]);
    if (link) {
        QX_FUZZ_CHECK(!link->uuid.empty());
        QX_FUZZ_CHECK(!link->publicKey.empty());
        QX_FUZZ_CHECK(link->port >= 0 && link->port <= 65535);
    }
    const auto doc = qx::EngineConfigs::reality(f[0], tun);
    if (!doc) return 0;
    QX_FUZZ_CHECK(link.has_value());
    const auto j = nlohmann::json::parse(*doc, nullptr, false);
    QX_FUZZ_CHECK(j.is_object());
    const auto& out = j["outbounds"][0];
    QX_FUZZ_CHECK(out["server"] == link->host);
    QX_FUZZ_CHECK(out["uuid"] == link->uuid);
    QX_FUZZ_CHECK(out["server_port"] == link->port);
    QX_FUZZ_CHECK(out["tls"]["reality"]["public_key"] == link->publicKey);
    QX_FUZZ_CHECK(j["inbounds"][0]["interface_name"] == tun);
    QX_FUZZ_CHECK(j["inbounds"].size() == 1 && j["outbounds"].size() == 2);
    return 0;
}
