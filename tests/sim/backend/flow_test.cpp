// Anonymous sign-in, servers, device registration and the account calls
// against a simulator on loopback.
#include "SimTestSupport.h"

#include "sim/backend/SimCrypto.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <set>

using namespace qx::sim;
using namespace qx::sim::testing;

namespace {

// Uses EXPECT and not ASSERT because the function returns a value. A key that cannot be decoded
// marks the test as failed, but the test goes on.
Bytes32 key32(const std::string& b64) {
    Bytes32 k{};
    EXPECT_TRUE(decodeKey32(b64, &k)) << b64;
    return k;
}

}  // namespace

TEST(BackendSimFlow, AnonymousSignInServersRegisterAndRevoke) {
    SimHarness h;
    ASSERT_TRUE(h.started) << h.error.toStdString();
    const std::string token = h.anonymous("dev-a");
    ASSERT_FALSE(token.empty());

    const Reply list = h.api("GET", "/user/v3/server?country=vn", nullptr, token, "dev-a");
    ASSERT_TRUE(list.ok()) << list.body.toStdString();
    const auto servers = list.data()["servers"];
    ASSERT_EQ(servers.size(), 30u);
    // Sets drop duplicates, so 30 different ids among 30 servers prove the ids unique, while the
    // 15 countries are shared among them.
    std::set<std::string> ids, countries, places;
    int blocked = 0;
    for (const auto& s : servers) {
        ids.insert(s["id"].get<std::string>());
        countries.insert(s["countryCode"].get<std::string>());
        places.insert(s["state"].get<std::string>());
        blocked += s["blockedHere"].get<bool>() ? 1 : 0;
        EXPECT_TRUE(s["load"].is_number_integer());
        EXPECT_FALSE(s["createdAt"].get<std::string>().empty());
    }
    EXPECT_EQ(ids.size(), 30u);
    EXPECT_EQ(countries.size(), 15u);
    // Names with accents have to come through the JSON unchanged as UTF-8.
    EXPECT_TRUE(places.count("Île-de-France") && places.count("São Paulo") && places.count("Tokyo"));
    // Some servers must be blocked, but fewer than 10 of the 30, so both kinds are there for
    // clients to handle.
    EXPECT_GT(blocked, 0);
    EXPECT_LT(blocked, 10);

    const Reply best = h.api("GET", "/user/v3/server/best?country=vn", nullptr, token, "dev-a");
    ASSERT_TRUE(best.ok());
    EXPECT_EQ(best.header("x-qx-cc"), "VN");
    // This endpoint returns a bare array, while best-list wraps its servers in an object.
    ASSERT_TRUE(best.data().is_array());
    ASSERT_FALSE(best.data().empty());
    const Reply optimal = h.api("GET", "/user/v3/server/best-list?country=jp", nullptr, token, "dev-a");
    ASSERT_TRUE(optimal.ok());
    EXPECT_EQ(optimal.data()["servers"].size(), 10u);
    EXPECT_EQ(optimal.data()["servers"][0]["countryCode"], "jp");  // nearest first

    const auto server = best.data()[0];
    const std::string serverId = server["id"];
    // Taken before registering, as the base for the load checks below.
    const int loadBefore = server["load"];
    const auto [secret, pub] = newKeyPair();
    const nlohmann::json regBody = {{"publicKey", pub}, {"serverId", serverId}, {"proto", "wireguard"}};
    const Reply reg = h.api("POST", "/user/v3/device/register", regBody, token, "dev-a");
    ASSERT_TRUE(reg.ok()) << reg.body.toStdString();
    const auto peer = reg.data();
    // The server key is a real X25519 key: both sides reach the same shared secret.
    const Bytes32 serverPub = key32(peer["serverPublicKey"]);
    const Bytes32 devSecret = key32(secret);
    unsigned char shared[32];
    // The device's side: its own secret with the server's public key. crypto_scalarmult returns 0
    // on success.
    ASSERT_EQ(crypto_scalarmult(shared, devSecret.data(), serverPub.data()), 0);
    const SimServer* s = h.sim->context().world.server(serverId);
    ASSERT_NE(s, nullptr);
    unsigned char shared2[32];
    // The server's side, with the secret read straight from the simulated world. Equal results
    // show that the public key handed out belongs to this secret and is not just 32 random bytes.
    ASSERT_EQ(crypto_scalarmult(shared2, s->wgKey.secret.data(), key32(pub).data()), 0);
    EXPECT_EQ(0, std::memcmp(shared, shared2, 32));

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:\\d+$"))
                    .match(QString::fromStdString(peer["endpoint"].get<std::string>())).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^10\\.\\d+\\.\\d+\\.\\d+/32$"))
                    .match(QString::fromStdString(peer["address"].get<std::string>())).hasMatch());
    EXPECT_EQ(peer["dns"], "1.1.1.1");
    // For plain WireGuard both fields are present but empty. The test for quorguardx below covers
    // the filled ones.
    EXPECT_EQ(peer["obfs"], "");
    EXPECT_EQ(peer["reality"], "");

    // The same key at the same server keeps its address; the server's load counts the device.
    const Reply again = h.api("POST", "/user/v3/device/register", regBody, token, "dev-a");
    EXPECT_EQ(again.data()["address"], peer["address"]);
    // Fetches the list anew on each call, since the load changes with registrations. -1 means that
    // the server is missing, which makes the comparison fail.
    auto loadNow = [&] {
        const auto all = h.api("GET", "/user/v3/server", nullptr, token, "dev-a").data();
        for (const auto& x : all["servers"])
            if (x["id"] == serverId) return x["load"].get<int>();
        return -1;
    };
    // One device adds 3, with a cap at 100: 40 becomes 43, and 99 becomes 100. Two registrations
    // with the same key count once, or the load would be 6 higher.
    EXPECT_EQ(loadNow(), std::min(100, loadBefore + 3));

    // Names neither key nor server; the session and the device id are enough to find the
    // registration. The load must then return to its starting value.
    const Reply revoke = h.api("POST", "/user/v3/device/revoke", nlohmann::json::object(), token, "dev-a");
    EXPECT_TRUE(revoke.ok());
    EXPECT_EQ(revoke.data()["revoked"], true);
    EXPECT_EQ(loadNow(), loadBefore);
}

// Goes through all servers with one key. The server's own flag decides which of the two forms is
// expected, and the other field has to be empty.
TEST(BackendSimFlow, QuorGuardXGetsObfuscationOrRealityByServer) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    const std::string token = h.anonymous("dev-q");
    const auto [secret, pub] = newKeyPair();
    int awg = 0, reality = 0;
    for (const auto& s : h.sim->context().world.servers()) {
        const Reply r = h.api("POST", "/user/v3/device/register",
                              {{"publicKey", pub}, {"serverId", s.id}, {"proto", "quorguardx"}}, token, "dev-q");
        ASSERT_TRUE(r.ok());
        const std::string obfs = r.data()["obfs"], link = r.data()["reality"];
        if (s.offersReality) {
            ++reality;
            EXPECT_EQ(obfs, "");
            EXPECT_EQ(link.rfind("vless://", 0), 0u);
            const QUrl url(QString::fromStdString(link));
            EXPECT_EQ(url.host(), "127.0.0.1");
            const QUrlQuery q(url);
            EXPECT_EQ(q.queryItemValue("security"), "reality");
            // The link carries its key in URL-safe base64 without padding, unlike serverPublicKey.
            // A key longer than the buffer makes the decoder fail, and a shorter one is caught by
            // the length check.
            unsigned char pbk[32];
            std::size_t len = 0;
            const std::string p = q.queryItemValue("pbk").toStdString();
            EXPECT_EQ(sodium_base642bin(pbk, 32, p.data(), p.size(), nullptr, &len, nullptr,
                                        sodium_base64_VARIANT_URLSAFE_NO_PADDING), 0);
            EXPECT_EQ(len, 32u);
        } else {
            ++awg;
            EXPECT_EQ(link, "");
            // Only the presence of these settings is checked, each as the start of a "name =
            // value" line, not their values.
            for (const char* k : {"Jc = ", "Jmin = ", "Jmax = ", "S1 = ", "S2 = ", "H1 = ", "H4 = "})
                EXPECT_NE(obfs.find(k), std::string::npos) << k;
        }
    }
    // Both counters must have moved, or one branch of the loop would have passed without checking
    // anything.
    EXPECT_GT(awg, 0);
    EXPECT_GT(reality, 0);
}

TEST(BackendSimFlow, RegistrationRejectsBadInput) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    const std::string token = h.anonymous("dev-r");
    // A server that exists, so the first three cases fail for the key or the protocol and not for
    // the server.
    const std::string sid = h.sim->context().world.servers()[0].id;
    const auto [secret, pub] = newKeyPair();
    struct Case {
        nlohmann::json body;
        int status;
        std::string code;
    };
    // The second case is a good key with one extra character, which must be refused and not cut to
    // size. An unknown server is a 409 with the same code as a refused registration, not a
    // malformed request.
    const Case cases[] = {
        {{{"publicKey", "short"}, {"serverId", sid}}, 400, "BAD_KEY"},
        {{{"publicKey", pub + "x"}, {"serverId", sid}}, 400, "BAD_KEY"},
        {{{"publicKey", pub}, {"serverId", sid}, {"proto", "openvpn"}}, 400, "BAD_PROTO"},
        {{{"publicKey", pub}, {"serverId", "no-such-server"}}, 409, "SERVER_UNAVAILABLE"},
    };
    for (const auto& c : cases) {
        const Reply r = h.api("POST", "/user/v3/device/register", c.body, token, "dev-r");
        EXPECT_EQ(r.status, c.status) << c.body.dump();
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.code(), c.code) << c.body.dump();
    }
    // Without a session the gateway refuses the way the real one does.
    const Reply anon = h.api("POST", "/user/v3/device/register", cases[0].body, "", "dev-r");
    // The body sent is the first bad case, so 401 instead of 400 shows that the session is checked
    // before the input.
    EXPECT_EQ(anon.status, 401);
    EXPECT_EQ(anon.body, "Unauthorized");
}

TEST(BackendSimFlow, ProfileFavouritesPushTokenAndAccountDeletion) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    const std::string token = h.anonymous("dev-f");
    const Reply profile = h.api("GET", "/user/v3/profile", nullptr, token, "dev-f");
    ASSERT_TRUE(profile.ok());
    EXPECT_EQ(profile.data()["user"]["anonymous"], true);
    // An anonymous account has no email field at all, rather than an empty one.
    EXPECT_FALSE(profile.data()["user"].contains("email"));
    // The same device signing in anonymously again gets the same account.
    EXPECT_EQ(h.api("GET", "/user/v3/profile", nullptr, h.anonymous("dev-f"), "dev-f").data()["user"]["id"],
              profile.data()["user"]["id"]);

    // The same key is added twice on purpose. Both calls succeed, but the list below must hold it
    // once, in the order in which the places were first added.
    EXPECT_TRUE(h.api("POST", "/user/v3/favorites", {{"key", "jp|Tokyo"}}, token, "dev-f").ok());
    EXPECT_TRUE(h.api("POST", "/user/v3/favorites", {{"key", "jp|Tokyo"}}, token, "dev-f").ok());
    EXPECT_TRUE(h.api("POST", "/user/v3/favorites", {{"key", "fr|Île-de-France"}}, token, "dev-f").ok());
    EXPECT_EQ(h.api("POST", "/user/v3/favorites", {{"key", ""}}, token, "dev-f").code(), "BAD_KEY");
    // The extra parentheses keep the macro from splitting its arguments at the comma between the
    // braces.
    EXPECT_EQ(h.api("GET", "/user/v3/favorites", nullptr, token, "dev-f").data(),
              (nlohmann::json{"jp|Tokyo", "fr|Île-de-France"}));
    EXPECT_TRUE(h.api("DELETE", "/user/v3/favorites", {{"key", "jp|Tokyo"}}, token, "dev-f").ok());
    EXPECT_EQ(h.api("GET", "/user/v3/favorites", nullptr, token, "dev-f").data(), (nlohmann::json{"fr|Île-de-France"}));

    // Sent without a session token: a push token can be stored before anyone signs in. Leaving it
    // out is a 400.
    EXPECT_TRUE(h.api("POST", "/user/v3/fcm-token", {{"token", "push-1"}, {"lang", "vi"}, {"os", "windows"}}, "", "dev-f").ok());
    EXPECT_EQ(h.api("POST", "/user/v3/fcm-token", {{"lang", "vi"}}, "", "dev-f").status, 400);

    EXPECT_TRUE(h.api("POST", "/user/v3/account/delete", nlohmann::json::object(), token, "dev-f").ok());
    // Deleting the account also ends its session, so the old token is refused like an unknown one.
    EXPECT_EQ(h.api("GET", "/user/v3/profile", nullptr, token, "dev-f").status, 401);
}

TEST(BackendSimFlow, ConfigurationAndGames) {
    SimOptions o;
    // Both values are chosen by the test, so finding them in the answer shows that the
    // configuration follows the options.
    o.maxDevices = 7;
    o.minVersion = "0.0.40";
    SimHarness h(o);
    ASSERT_TRUE(h.started);
    const Reply cfg = h.api("GET", "/app/v3/config");
    ASSERT_TRUE(cfg.ok());
    const auto d = cfg.data();
    EXPECT_EQ(d["adblock"]["enabled"], true);
    EXPECT_GE(d["adblock"]["urls"].size(), 5u);
    EXPECT_EQ(d["maxDevices"], 7);
    EXPECT_EQ(d["appUpdate"]["windows"]["min"], "0.0.40");
    EXPECT_EQ(d["apiDomains"]["windows"], "127.0.0.1:" + std::to_string(h.sim->mainPort()));
    EXPECT_EQ(d["anonAllowed"], true);
    EXPECT_TRUE(d["browserHome"].is_string());

    const std::string token = h.anonymous("dev-g");
    const Reply cat = h.api("GET", "/user/v3/game/catalog?v=0", nullptr, token, "dev-g");
    ASSERT_TRUE(cat.ok());
    // The version is taken from the answer and sent back in the next request, so the test does not
    // depend on a certain number.
    const int version = cat.data()["version"];
    EXPECT_GE(version, 1);
    EXPECT_GE(cat.data()["games"].size(), 5u);
    const Reply same = h.api("GET", "/user/v3/game/catalog?v=" + QByteArray::number(version), nullptr, token, "dev-g");
    // A client that already has this version gets only the flag and has to keep its own copy.
    EXPECT_EQ(same.data()["notModified"], true);

    // Three games are asked for and two come back: an unknown name is left out and does not fail
    // the request.
    const Reply lat = h.api("GET", "/user/v3/game/latency?games=lol,cs2,nope", nullptr, token, "dev-g");
    ASSERT_TRUE(lat.ok());
    const auto games = lat.data()["games"];
    ASSERT_EQ(games.size(), 2u);
    const auto& lol = games["lol"];
    EXPECT_FALSE(lol["regions"].empty());
    EXPECT_EQ(lol["servers"].size(), 30u);
    // The times are nested by server id and then by region. The check accepts 0 but no negative
    // time.
    for (const auto& [sid, times] : lol["servers"].items())
        for (const auto& [region, ms] : times.items()) EXPECT_GE(ms.get<double>(), 0.0);
}
