// The registration reply is checked once, before any tunnel or engine document is
// built, on every connect path; a refused reply ends the attempt as a failed
// connect with its reason, and dual-stack replies go through.
#include "app/core/i18n/Translate.h"
#include "tests/core/state/ConnectTimeline.h"

#include <functional>

namespace qx::test {
namespace {

const char* kCatalog = R"({"version":3,"games":[{"id":"g1","ip_cidr":["45.10.0.0/16"],"processes":["g1.exe"]}]})";

class PeerCheckTest : public ConnectTimeline {
protected:
    enum class Path { wireGuard, perApp, game };

    AppState& on(Path path) {
        AppState& s = ready();
        if (path == Path::perApp) {
            AppStateTestAccess::perApp(s) = true;
            AppStateTestAccess::perAppExes(s) = {"a.exe"};
        }
        if (path == Path::game) {
            AppStateTestAccess::gameMode(s) = true;
            AppStateTestAccess::gameIds(s) = {"g1"};
            GameChoice c;
            c.gameId = "g1";
            c.regionId = "r1";
            c.tunnel = true;
            c.legMs = 10;
            c.directMs = 100;
            GameRouteDecision d;
            d.server = A;
            d.choices.insert("g1", c);
            AppStateTestAccess::gameRoute(s) = d;
            AppStateTestAccess::gameRouteAt(s) = s.now();
            AppStateTestAccess::gameRouteAuto(s) = true;
            AppStateTestAccess::gameCatalog(s) = GameProfiles::parse(kCatalog);
            AppStateTestAccess::gameCatalogAt(s) = s.now();
        }
        return s;
    }
};

TEST_F(PeerCheckTest, HostileReplyIsRefusedOnEveryPathBeforeTheTunnel) {
    const std::vector<std::pair<const char*, std::function<void(DeviceRegistration&)>>> replies = {
        {"endpoint port 99999", [](DeviceRegistration& r) { r.endpoint = "1.2.3.4:99999"; }},
        {"4-character public key", [](DeviceRegistration& r) { r.serverPublicKey = "AAAA"; }},
        {"address with a line of its own", [](DeviceRegistration& r) { r.address = "10.8.0.7/32\r\nTable = off"; }},
    };
    for (const Path path : {Path::wireGuard, Path::perApp, Path::game}) {
        for (const auto& [name, spoil] : replies) {
            const std::string what = std::to_string(static_cast<int>(path)) + " " + name;
            AppState& s = on(path);
            spoil(backend->registration);
            press(5'000);
            EXPECT_EQ(registrations(), 1) << what;
            EXPECT_EQ(tunnelConnects(), 0) << what;
            // A failed connect at once, with the reason kept and reported.
            EXPECT_EQ(s.conn(), VpnConn::off) << what;
            EXPECT_EQ(s.error(), std::string(tr("err_conn_generic"))) << what;
            EXPECT_EQ(s.failDetail().rfind("API:PeerRefused:", 0), 0u) << what << ": " << s.failDetail();
            ASSERT_EQ(events("vpn_connect_failed"), 1) << what;
            EXPECT_EQ(telemetry->last("vpn_connect_failed")->params["reason"], "tunnel") << what;
            ASSERT_FALSE(telemetry->nonFatal.empty()) << what;
            EXPECT_EQ(telemetry->nonFatal.back().first, "vpn_connect_failed") << what;
            EXPECT_NE(telemetry->nonFatal.back().second.find("refused"), std::string::npos) << what;
            clock.advance(60'000);
            EXPECT_EQ(registrations(), 1) << what << ": nothing retries a refused reply";
            telemetry->nonFatal.clear();
            finish();
        }
    }
}

TEST_F(PeerCheckTest, DualStackReplyConnectsWithTheResolverOfItsIpv4Address) {
    AppState& s = ready();
    AppStateTestAccess::servers(s)[0].adblockReady = true;
    backend->bestServers[0].adblockReady = true;
    backend->registration.address = "10.8.0.7/32, fd00::7/128";
    backend->registration.dns = "1.1.1.1, 1.0.0.1";
    connectNow();
    ASSERT_EQ(tunnelConnects(), 1);
    EXPECT_EQ(tunnel->connects[0].peer.address, "10.8.0.7/32, fd00::7/128");
    EXPECT_EQ(tunnel->connects[0].peer.dns, "10.8.0.1");
    EXPECT_EQ(events("vpn_connect_failed"), 0);
}

TEST_F(PeerCheckTest, ResolverListOfTheReplyIsKept) {
    ready();
    backend->registration.dns = "1.1.1.1, 1.0.0.1";
    connectNow();
    ASSERT_EQ(tunnelConnects(), 1);
    EXPECT_EQ(tunnel->connects[0].peer.dns, "1.1.1.1, 1.0.0.1");
}

}  // namespace
}  // namespace qx::test
