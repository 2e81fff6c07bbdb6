// One connect request through the real pieces: boot, anonymous sign-in, the
// server list, the best server by the TCP race, registration, the WireGuard
// configuration and the tunnel program, connected, disconnect, off. Checked
// against what the simulator recorded and the command lines of the fake tools.
#include "E2eRig.h"

#include "app/core/i18n/Translate.h"
#include "app/core/state/RealAdapters.h"
#include "app/core/tunnel/VpnTunnel.h"
#include "app/core/tunnel/WgKeyPair.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using qx::ServerModel;
using qx::VpnConn;
using qx::e2e::E2eRig;
using qx::e2e::requestsTo;
using qx::e2e::waitUntil;

constexpr int kConnectMs = 20000;  // a bound, not an expectation: the 400 ms pause and one 1.5 s tick, with room for a loaded machine

// The value of "Key = value" in a configuration text; empty when absent.
std::string confValue(const std::string& text, const std::string& key) {
    const std::string prefix = key + " = ";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        at = end + 1;
    }
    return {};
}

// The base64 public key of a base64 X25519 private key; empty when it does not decode.
std::string publicOf(const std::string& privateKey) {
    unsigned char sk[32], pk[32];
    if (!qx::base64Decode32(privateKey, sk) || crypto_scalarmult_base(pk, sk) != 0) return {};
    return qx::base64Encode(pk, sizeof pk);
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

constexpr std::size_t npos = std::string::npos;

// The index of the first line at or after `from` that begins with `prefix`; npos when none.
std::size_t indexOf(const std::vector<std::string>& lines, const std::string& prefix, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return npos;
}

std::vector<std::string> backendListeners(const std::vector<json>& log) {
    std::vector<std::string> out;
    for (const auto& r : log)
        if (r.value("path", "").rfind("/quorvex/api/", 0) == 0) out.push_back(r.value("listener", ""));
    return out;
}

class ConnectE2e : public ::testing::Test {
protected:
    // Starts the simulator, finds the race's winner-to-be and boots the application.
    void startAndBoot(const QStringList& simArgs = {}) {
        ASSERT_TRUE(rig.start(simArgs)) << rig.error;
        for (const auto& s : rig.bestServers())
            if (!s.value("blockedHere", false)) preferred.push_back(s);
        ASSERT_GE(preferred.size(), 2u) << "the race needs two servers that are not blocked";
        // Only the second server answers on 8443: list order alone would take the first.
        winner = preferred[1];
        ASSERT_TRUE(rig.listenAt(winner["ipAddress"].get<std::string>()));
        ASSERT_TRUE(rig.boot("wireguard")) << rig.error;
        ASSERT_FALSE(rig.state->loggedIn());
    }

    void signIn() {
        ASSERT_TRUE(rig.run(rig.state->loginAnonymous())) << rig.error;
        EXPECT_TRUE(rig.state->loggedIn());
        EXPECT_TRUE(rig.state->anonymous());
        // The list loads after the sign-in and the best server is raced ahead of a press.
        ASSERT_TRUE(waitUntil([&] { return !rig.state->servers().empty() && rig.state->prewarmServer(); }, kConnectMs));
        EXPECT_EQ(rig.state->prewarmServer()->id, winner["id"]);
    }

    // Presses the power button and waits for the state to settle on `until`.
    bool press(VpnConn until, int maxMs = kConnectMs) {
        qx::spawn(rig.state->toggleFromUi(), "press");
        return waitUntil([&] { return rig.state->conn() == until && !rig.state->tearingDown(); }, maxMs);
    }

    void expectConnectedTo(const json& server) {
        qx::AppState& s = *rig.state;
        ASSERT_TRUE(s.server());
        EXPECT_EQ(s.server()->id, server["id"]);
        EXPECT_FALSE(s.error());
        EXPECT_TRUE(rig.tools.installed("wireguard"));
        // The exit address comes back from the IP echo once the tunnel is up.
        EXPECT_TRUE(waitUntil([&] { return s.ip() == server["ipAddress"].get<std::string>(); }, kConnectMs)) << s.ip();
    }

    // The registration request of this run: body sent and the status answered.
    json registrationTo(const json& server, int status) {
        for (const auto& r : requestsTo(rig.sim.requests(), "/user/v3/device/register")) {
            const json body = r.value("body", json());
            if (body.is_object() && body.value("serverId", "") == server["id"] && r.value("status", 0) == status)
                return r;
        }
        return nullptr;
    }

    E2eRig rig;
    std::vector<json> preferred;
    json winner;
};

TEST_F(ConnectE2e, SignInRaceRegisterConnectAndDisconnect) {
    ASSERT_NO_FATAL_FAILURE(startAndBoot());
    ASSERT_NO_FATAL_FAILURE(signIn());
    rig.tools.clearCalls();

    ASSERT_TRUE(press(VpnConn::on)) << "state " << static_cast<int>(rig.state->conn());
    expectConnectedTo(winner);

    // What the backend saw, in order: sign-in, list, best list, registration at the winner.
    const auto log = rig.sim.requests();
    ASSERT_EQ(requestsTo(log, "/user/v2/auth/anonymousUser").size(), 1u);
    EXPECT_EQ(requestsTo(log, "/user/v2/auth/anonymousUser")[0]["status"], 200);
    EXPECT_FALSE(requestsTo(log, "/user/v3/server").empty());
    EXPECT_FALSE(requestsTo(log, "/user/v3/server/best").empty());
    const json reg = registrationTo(winner, 200);
    ASSERT_TRUE(reg.is_object()) << "no accepted registration at the raced server";
    EXPECT_EQ(reg["body"]["proto"], "wireguard");
    EXPECT_FALSE(reg["body"].value("publicKey", "").empty());
    for (const auto& l : backendListeners(log)) EXPECT_EQ(l, "main");

    // What the tunnel programs were asked, in the connect's own order: the stop
    // sequence, then the install of the configuration written just before, then
    // the handshake query. The boot's own stage refresh may add a handshake query
    // at any moment, so only the order of the connect's calls is checked.
    const auto lines = rig.tools.callLines();
    const std::size_t install = indexOf(lines, "wireguard /installtunnelservice ");
    ASSERT_NE(install, npos) << "no install";
    for (const char* stop : {"wireguard /uninstalltunnelservice quorvex", "amneziawg /uninstalltunnelservice quorvex",
                             "taskkill /F /IM sing-box.exe"})
        EXPECT_LT(indexOf(lines, stop), install) << stop << " is not part of the stop before the install";
    EXPECT_NE(indexOf(lines, "wg show quorvex latest-handshakes", install + 1), npos) << "no handshake query";
    const auto installs = rig.tools.callsOf("wireguard");
    const auto installCall = std::find_if(installs.begin(), installs.end(), [](const qx::sim::FakeCall& c) {
        return !c.args.empty() && c.args[0] == "/installtunnelservice";
    });
    ASSERT_NE(installCall, installs.end());
    ASSERT_EQ(installCall->args.size(), 2u);
    EXPECT_EQ(installCall->args[1].substr(installCall->args[1].size() - 13), "/quorvex.conf");
    EXPECT_FALSE(rig.tools.callsOf("wg").empty());
    const std::string config = rig.tools.lastConfig("wireguard");
    EXPECT_NE(config.find("[Interface]"), std::string::npos);
    EXPECT_NE(config.find("PrivateKey = "), std::string::npos);
    EXPECT_NE(config.find("[Peer]"), std::string::npos);
    EXPECT_NE(config.find("Endpoint = 127.0.0.1:"), std::string::npos) << config;
    // The file carries this device's registration: its address, and the private
    // half of the key whose public half was registered.
    EXPECT_EQ(reg.value("deviceId", ""), rig.state->store()->deviceId());
    EXPECT_EQ(publicOf(confValue(config, "PrivateKey")), reg["body"]["publicKey"]);
    const json simState = rig.sim.control("GET", "/_sim/state").json;
    ASSERT_TRUE(simState.is_object());
    EXPECT_EQ(simState["tunnel"], "wireguard");
    std::string address;
    for (const auto& r : simState["registrations"])
        if (r["deviceId"] == rig.state->store()->deviceId()) address = r["address"].get<std::string>();
    EXPECT_FALSE(address.empty());
    EXPECT_EQ(confValue(config, "Address"), address);
    EXPECT_TRUE(rig.tools.callsOf("sing-box").empty());
    // AmneziaWG only ever hears the stop sequence's uninstall, never an install; on a
    // loaded machine the stop sequence was seen to run twice, which is no fault.
    const auto awgCalls = rig.tools.callsOf("amneziawg");
    EXPECT_FALSE(awgCalls.empty());
    for (const auto& c : awgCalls)
        EXPECT_TRUE(!c.args.empty() && c.args[0] == "/uninstalltunnelservice") << "amneziawg was asked more than a stop";

    // Off again: the service is uninstalled and the state follows.
    rig.tools.clearCalls();
    ASSERT_TRUE(press(VpnConn::off));
    EXPECT_FALSE(rig.tools.installed("wireguard"));
    EXPECT_TRUE(contains(rig.tools.callLines(), "wireguard /uninstalltunnelservice quorvex"));
    EXPECT_NE(rig.sim.control("GET", "/_sim/state").json.value("tunnel", "?"), "wireguard");
}

TEST_F(ConnectE2e, MainHostDownTheFallbackAnswersEverything) {
    ASSERT_NO_FATAL_FAILURE(startAndBoot({QStringLiteral("--main-down")}));
    ASSERT_NO_FATAL_FAILURE(signIn());

    ASSERT_TRUE(press(VpnConn::on));
    expectConnectedTo(winner);
    const auto log = rig.sim.requests();
    EXPECT_TRUE(registrationTo(winner, 200).is_object());
    const auto listeners = backendListeners(log);
    ASSERT_FALSE(listeners.empty());
    for (const auto& l : listeners) EXPECT_EQ(l, "fallback");

    ASSERT_TRUE(press(VpnConn::off));
}

TEST_F(ConnectE2e, RefusedManualServerGivesTheChoiceBackToTheRace) {
    ASSERT_NO_FATAL_FAILURE(startAndBoot());
    ASSERT_NO_FATAL_FAILURE(signIn());
    // The person picks the first server by hand; the backend refuses it once.
    const json refused = preferred[0];
    ASSERT_TRUE(rig.sim.faults({{"refusedServers", json::array({refused["id"]})}}));
    const auto manual = std::find_if(rig.state->servers().begin(), rig.state->servers().end(),
                                     [&](const ServerModel& s) { return s.id == refused["id"]; });
    ASSERT_NE(manual, rig.state->servers().end());
    rig.state->selectLocation(*manual);
    rig.tools.clearCalls();
    rig.sim.control("DELETE", "/_sim/requests");

    // Refused: off at once with the no-server text, the automatic choice back on,
    // the list reloaded, and no tunnel program installing anything.
    ASSERT_TRUE(press(VpnConn::off) && rig.state->error()) << "state " << static_cast<int>(rig.state->conn());
    EXPECT_EQ(*rig.state->error(), std::string(qx::tr("no_server")));
    EXPECT_TRUE(rig.state->autoOptimal());
    EXPECT_FALSE(rig.state->server());
    const json refusal = registrationTo(refused, 409);
    ASSERT_TRUE(refusal.is_object());
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& r : requestsTo(rig.sim.requests(), "/user/v3/server"))
                if (r["seq"].get<int>() > refusal["seq"].get<int>()) return true;
            return false;
        },
        kConnectMs))
        << "the server list was not reloaded after the refusal";
    for (const auto& c : rig.tools.calls())
        EXPECT_TRUE(c.args.empty() || c.args[0] != "/installtunnelservice") << c.tool;
    // The home address is looked up again 800 ms after the refusal; pressing only
    // after it has landed keeps that lookup from seeing the next tunnel's exit.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& r : requestsTo(rig.sim.requests(), "/v1/ip/geo.json"))
                if (r["seq"].get<int>() > refusal["seq"].get<int>()) return true;
            return false;
        },
        kConnectMs));
    // ... and its answer has been taken in.
    auto* backend = dynamic_cast<qx::ApiBackend*>(rig.state->api());
    EXPECT_TRUE(waitUntil([&] { return !backend || backend->api().requestsInFlight() == 0; }, kConnectMs));

    // The next press takes the raced server, which the backend accepts.
    ASSERT_TRUE(press(VpnConn::on));
    expectConnectedTo(winner);
    EXPECT_TRUE(registrationTo(winner, 200).is_object());
    EXPECT_EQ(requestsTo(rig.sim.requests(), "/user/v3/device/register").size(), 2u);

    ASSERT_TRUE(press(VpnConn::off));
}

}  // namespace
