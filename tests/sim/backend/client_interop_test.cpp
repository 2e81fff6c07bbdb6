// The product's backend client against the simulator: both sides written from
// the same wire format must meet.
#include "SimTestSupport.h"

#include "app/core/api/Api.h"
#include "app/core/api/ApiConfig.h"
#include "app/core/config/Deployment.h"
#include "app/core/net/TlsConfig.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QFile>
#include <QSslCertificate>

using namespace qx::sim;
using namespace qx::sim::testing;

namespace {

// Keeps the token in memory and leaves tok public, so a test can check that a sign-in really
// stored one. The fixed device id makes all calls of a test come from one device.
class Store final : public qx::ApiTokenStore {
public:
    std::optional<std::string> tok;
    std::string deviceId() const override { return "dev-interop"; }
    qx::Task<std::optional<std::string>> token() override {
        std::optional<std::string> t = tok;
        co_return t;
    }
    qx::Task<void> setToken(std::string value) override {
        tok = std::move(value);
        co_return;
    }
    qx::Task<void> clear() override {
        tok.reset();
        co_return;
    }
};

// The error of a task, if any (QCoro::waitFor does not hand exceptions back here).
template <typename T>
qx::Task<std::optional<qx::ApiException>> failureOf(qx::Task<T> t) {
    // The exception is caught inside the coroutine and returned as a value. Only ApiException is
    // turned into a result; other exceptions are not caught here.
    try {
        // Needs a T that is not void, because the result is stored in a variable.
        T value = co_await t;
        (void)value;
    } catch (const qx::ApiException& e) {
        co_return e;
    }
    // An empty result means that the call succeeded. Tests expecting a refusal therefore check
    // has_value() before reading the error.
    co_return std::nullopt;
}

// Points the process-wide host and TLS settings at this test's simulator and undoes that
// afterwards. Without the undo, later tests would look for ports of a simulator that is gone.
class ClientInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator starts with the member h, before SetUp. If this fails, the test body is
        // skipped but TearDown still runs, with api still null, which reset() accepts.
        ASSERT_TRUE(h.started);
        // The geo, probe, echo and trace services all share the public port, so one host string
        // serves them.
        const std::string pub = "127.0.0.1:" + std::to_string(h.sim->publicPort());
        qx::Deployment d = qx::Deployment::builtIn();
        d.apiHost = "127.0.0.1:" + std::to_string(h.sim->mainPort());
        d.apiHost2 = "127.0.0.1:" + std::to_string(h.sim->fallbackPort());
        d.geoIpHost = d.probeHost = d.ipEchoHost = pub;
        d.traceUrl = "https://" + pub + "/cdn-cgi/trace";
        qx::Deployment::setCurrent(d);
        // The current API host can change while a test runs, as the fallback test shows, so each
        // test has to start without the previous choice.
        qx::ApiConfig::reset();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the list of CAs instead of adding to it, so only certificates from the
        // simulator's CA are accepted.
        tls.setCaCertificates(QSslCertificate::fromPath(h.sim->caFile()));
        qx::setTlsConfiguration(tls);
        qx::ApiOptions o;
        // The client and the fixture share one store object, so a token set by the client is
        // visible to the test through store->tok.
        o.store = store;
        o.identity.appVersion = [] { return std::string("0.0.36"); };
        o.identity.deviceName = [] { return std::string("Interop PC"); };
        o.identity.deviceType = [] { return std::string("desktop"); };
        api = std::make_unique<qx::Api>(o);
    }
    void TearDown() override {
        // The client goes first, while the settings it was built with are still in place.
        api.reset();
        qx::resetTlsConfiguration();
        qx::ApiConfig::reset();
        qx::Deployment::setCurrent(qx::Deployment::fromEnvironment());
    }

    SimHarness h;
    std::shared_ptr<Store> store = std::make_shared<Store>();
    std::unique_ptr<qx::Api> api;
};

}  // namespace

TEST_F(ClientInterop, SignInServersRegistrationAndAccountCalls) {
    // Read before any sign-in, so the configuration has to be available without a token.
    const auto cfg = QCoro::waitFor(api->getAppConfig());
    EXPECT_EQ(cfg["maxDevices"], 5);
    QCoro::waitFor(api->loginAnonymous());
    ASSERT_TRUE(store->tok.has_value());

    const auto servers = QCoro::waitFor(api->getServers("vn"));
    EXPECT_EQ(servers.size(), 30u);
    const auto best = QCoro::waitFor(api->getBestServers("vn"));
    ASSERT_FALSE(best.empty());
    // Has to follow getBestServers: that answer carries the country in a header, in upper case
    // although "vn" was asked for.
    EXPECT_EQ(api->lastCc(), "VN");
    EXPECT_EQ(QCoro::waitFor(api->getOptimalList("vn")).size(), 10u);

    const auto [secret, pub] = newKeyPair();
    const auto reg = QCoro::waitFor(api->registerDevice("wireguard", pub, best[0].id));
    // rfind with position 0 returns 0 only when the text starts with the prefix. The port after it
    // is left open.
    EXPECT_EQ(reg.endpoint.rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(reg.dns, "1.1.1.1");
    // 32 key bytes in base64 make 44 characters with padding: 11 groups of 4.
    EXPECT_EQ(reg.serverPublicKey.size(), 44u);
    QCoro::waitFor(api->revokeDevice());

    QCoro::waitFor(api->addFavorite(best[0].locKey()));
    EXPECT_EQ(QCoro::waitFor(api->getFavorites()), std::vector<std::string>{best[0].locKey()});
    const auto devices = QCoro::waitFor(api->getDevices());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices[0].isCurrent);
    EXPECT_TRUE(devices[0].lastActiveMs.has_value());
    EXPECT_TRUE(QCoro::waitFor(api->getProfile()).id.size() > 0);

    const auto qr = QCoro::waitFor(api->qrGenerate());
    EXPECT_EQ(QCoro::waitFor(api->qrPoll(qr.sessionId)).status, "pending");
    // Plays the part of the phone. It goes through the control endpoint, not the client, because
    // the client under test is the screen that waits.
    EXPECT_EQ(h.control("POST", "/_sim/qr/approve", {{"code", qr.code}, {"email", "fay@example.com"}}).json()["status"], "verified");
    const auto verified = QCoro::waitFor(api->qrPoll(qr.sessionId));
    EXPECT_EQ(verified.status, "verified");
    EXPECT_FALSE(verified.token.empty());

    EXPECT_TRUE(QCoro::waitFor(api->collectEvents({{{"name", "app_open"}, {"params", {{"app_version", "0.0.36"}}}}})));
    // One call with one event must leave exactly one entry, so nothing before it in this test may
    // have sent telemetry.
    EXPECT_EQ(h.control("GET", "/_sim/telemetry").json().size(), 1u);
    // Version 0 stands for having no catalogue yet, so the full list comes back and not a "not
    // modified" answer.
    EXPECT_FALSE(QCoro::waitFor(api->getGameCatalogRaw(0))["games"].empty());
}

TEST_F(ClientInterop, OneTimeCodeAndPublicServices) {
    const std::string id = QCoro::waitFor(api->sendOtp("gil@example.com"));
    const std::string code = h.readLatestOtpCode();
    // The guess switches to "111111" if the real code happens to be "000000". failureOf is needed
    // because the refusal arrives as an exception.
    const auto wrong = QCoro::waitFor(failureOf(api->verifyOtp(code == "000000" ? "111111" : "000000", id)));
    ASSERT_TRUE(wrong.has_value()) << "a wrong code was accepted";
    EXPECT_EQ(wrong->message(), "Invalid OTP");
    EXPECT_TRUE(wrong->fromBackend());
    // Uses the same id again: one wrong try must not use up the code.
    QCoro::waitFor(api->verifyOtp(code, id));
    EXPECT_EQ(QCoro::waitFor(api->getProfile()).email, "gil@example.com");

    const auto geo = QCoro::waitFor(api->getGeoIp());
    EXPECT_EQ(geo.ip, "127.0.0.1");
    // The service itself answers "VN" in upper case, so the lower case expected here is the
    // client's doing.
    EXPECT_EQ(geo.countryCode, "vn");
    EXPECT_TRUE(QCoro::waitFor(api->probeConnectivityMoi()));
    EXPECT_TRUE(QCoro::waitFor(api->probeTrace1111()));
}

TEST_F(ClientInterop, FallbackHostRescuesWhenTheMainHostIsDownAndRefusalCarriesItsCode) {
    QCoro::waitFor(api->loginAnonymous());
    // applyFaults returns an error text, so empty means that the change was accepted. The sign-in
    // comes before it, and its token then has to work on the fallback host too.
    ASSERT_TRUE(h.sim->applyFaults({{"mainDown", true}}).empty());
    const auto servers = QCoro::waitFor(api->getServers());
    EXPECT_EQ(servers.size(), 30u);
    // The client has to stay on the host that answered. The registration below relies on this or
    // on another rescue, because the main host is still down.
    EXPECT_EQ(qx::ApiConfig::apiHost(), "127.0.0.1:" + std::to_string(h.sim->fallbackPort()));

    ASSERT_TRUE(h.sim->applyFaults({{"refuseRegistration", true}}).empty());
    const auto refused = QCoro::waitFor(failureOf(api->registerDevice("wireguard", newKeyPair().second, servers[0].id)));
    ASSERT_TRUE(refused.has_value()) << "the refusal did not raise";
    EXPECT_EQ(refused->code(), "SERVER_UNAVAILABLE");
}
