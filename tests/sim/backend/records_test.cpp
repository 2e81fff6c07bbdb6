// What the simulator keeps: the request log, telemetry batches, accounts across
// restarts; and how it copes with malformed input.
#include "SimTestSupport.h"

#include "sim/testserver/TestPki.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSslSocket>

using namespace qx::sim;
using namespace qx::sim::testing;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<nlohmann::json> jsonLines(const QString& path) {
    std::vector<nlohmann::json> out;
    for (const QByteArray& line : readFile(path).split('\n'))
        if (!line.isEmpty()) out.push_back(nlohmann::json::parse(line.toStdString()));
    return out;
}

// Sends raw bytes over TLS and returns what comes back until the server closes.
QByteArray rawExchange(quint16 port, const QString& caFile, const QByteArray& bytes) {
    QSslSocket s;
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates(QSslCertificate::fromPath(caFile));
    s.setSslConfiguration(c);
    s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // The server runs on this thread: wait through the event loop, not a blocking call.
    if (!spinUntil([&] { return s.isEncrypted(); })) return "no tls";
    s.write(bytes);
    QByteArray got;
    spinUntil([&] {
        got += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
    });
    return got + s.readAll();
}

}  // namespace

TEST(BackendSimRecords, EveryRequestIsLoggedWithoutItsToken) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    const std::string token = h.anonymous("dev-log");
    h.api("GET", "/user/v3/server?country=jp", nullptr, token, "dev-log");
    h.client->send("GET", h.sim->publicPort(), "/v1/ip/geo.json");
    const auto list = h.control("GET", "/_sim/requests").json();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["path"], "/quorvex/api/user/v2/auth/anonymousUser");
    EXPECT_EQ(list[0]["auth"], false);
    EXPECT_EQ(list[0]["body"]["deviceId"], "dev-log");
    EXPECT_EQ(list[1]["method"], "GET");
    EXPECT_EQ(list[1]["query"], "country=jp");
    EXPECT_EQ(list[1]["auth"], true);
    EXPECT_EQ(list[1]["status"], 200);
    EXPECT_EQ(list[2]["listener"], "public");
    EXPECT_EQ(h.control("GET", "/_sim/requests?since=2").json().size(), 1u);

    EXPECT_EQ(jsonLines(h.state + QStringLiteral("/requests.jsonl")).size(), 3u);
    for (const char* f : {"/requests.jsonl", "/accounts.json"})
        EXPECT_FALSE(readFile(h.state + QLatin1String(f)).contains(QByteArray::fromStdString(token))) << f;

    h.api("POST", "/user/v3/fcm-token", {{"token", "push-secret-123"}, {"lang", "en"}}, "", "dev-log");
    EXPECT_FALSE(readFile(h.state + QStringLiteral("/requests.jsonl")).contains("push-secret-123"));
    EXPECT_FALSE(readFile(h.state + QStringLiteral("/accounts.json")).contains("push-secret-123"));

    EXPECT_EQ(h.control("DELETE", "/_sim/requests").status, 200);
    EXPECT_TRUE(h.control("GET", "/_sim/requests").json().empty());
}

TEST(BackendSimRecords, TelemetryBatchesAreStoredAsJsonLines) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    const nlohmann::json events = {{{"name", "app_open"}, {"params", {{"app_version", "0.0.36"}}}},
                                   {{"name", "vpn_connected"}, {"params", {{"country", "jp"}, {"ms", 812}}}}};
    const Reply r = h.api("POST", "/app/v3/analytics/collect", {{"client_id", "dev-tel"}, {"events", events}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.data()["accepted"], 2);
    EXPECT_EQ(h.api("POST", "/app/v3/analytics/collect", {{"client_id", "dev-tel"}, {"events", {{{"params", 1}}}}}).status, 400);
    EXPECT_EQ(h.api("POST", "/app/v3/analytics/collect", {{"client_id", "dev-tel"}}).status, 400);

    const auto lines = jsonLines(h.state + QStringLiteral("/telemetry.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["client_id"], "dev-tel");
    EXPECT_EQ(lines[0]["events"], events);
    EXPECT_EQ(h.control("GET", "/_sim/telemetry").json().size(), 1u);
}

TEST(BackendSimRecords, MalformedInputGetsAClearErrorAndTheServerGoesOn) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    const quint16 port = h.sim->mainPort();
    const QString ca = h.sim->caFile();
    struct Case {
        QByteArray bytes;
        QByteArray statusLine;
    };
    const Case cases[] = {
        {"POST /quorvex/api/user/v2/auth/otp/send HTTP/1.1\r\nConnection: close\r\nContent-Length: 5\r\n\r\n{nope",
         "HTTP/1.1 400"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(40 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 411"},
        {"GET /quorvex/api/no/such/path HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(rawExchange(port, ca, c.bytes).startsWith(c.statusLine)) << c.bytes.left(60).toStdString();
    // A device name that is not UTF-8 is stored and shown without breaking anything.
    const QByteArray latin1 = "POST /quorvex/api/user/v2/auth/anonymousUser HTTP/1.1\r\ndeviceId: dev-raw\r\n"
                              "deviceName: Caf\xe9 PC\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}";
    EXPECT_TRUE(rawExchange(port, ca, latin1).startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(nlohmann::json::accept(readFile(h.state + QStringLiteral("/accounts.json")).toStdString()));
    EXPECT_TRUE(h.api("GET", "/app/v3/config").ok());
    EXPECT_EQ(h.api("POST", "/user/v2/auth/anonymousUser", nlohmann::json::array()).code(), "BAD_JSON");
}

// 50,000 nested brackets fit under the size limit; copying or printing them would
// recurse once per level. Refused with 400 before anything reads them.
TEST(BackendSimRecords, DeeplyNestedBodiesAreRefusedAndTheServerGoesOn) {
    SimHarness h;
    ASSERT_TRUE(h.started);
    const std::string token = h.anonymous("dev-deep");
    const QByteArray deep = QByteArray(50'000, '[') + QByteArray(50'000, ']');
    struct Case {
        QByteArray path;
        QByteArray body;
    };
    const Case cases[] = {
        {"/quorvex/api/user/v3/favorites", "{\"key\":" + deep + "}"},
        {"/quorvex/api/user/v3/favorites", deep},
        {"/_sim/faults", "{\"latencyMs\":" + deep + "}"},
    };
    for (const auto& c : cases) {
        const QByteArray request = "POST " + c.path + " HTTP/1.1\r\nAuthorization: Bearer " +
                                   QByteArray::fromStdString(token) + "\r\ndeviceId: dev-deep\r\n" +
                                   "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                   QByteArray::number(c.body.size()) + "\r\n\r\n" + c.body;
        EXPECT_TRUE(rawExchange(h.sim->mainPort(), h.sim->caFile(), request).startsWith("HTTP/1.1 400"))
            << c.path.toStdString();
    }
    // Still serving, the log still readable; nesting within the limit is fine.
    EXPECT_TRUE(h.api("GET", "/app/v3/config").ok());
    EXPECT_EQ(h.control("GET", "/_sim/requests").status, 200);
    EXPECT_TRUE(h.api("POST", "/user/v3/favorites", {{"key", "jp|Tokyo"}}, token, "dev-deep").ok());
}

TEST(BackendSimRecords, AccountsAndCertificatesSurviveARestart) {
    QTemporaryDir dir;
    SimOptions o;
    o.stateDir = dir.path();
    o.quiet = true;
    std::string token;
    QByteArray ca;
    {
        BackendSimulator sim(o);
        QString err;
        ASSERT_TRUE(sim.start(&err)) << err.toStdString();
        SimClient c(sim.caFile());
        token = c.send("POST", sim.mainPort(), "/quorvex/api/user/v2/auth/anonymousUser", {{"deviceId", "dev-p"}}, {}, "dev-p")
                    .data()["accessToken"];
        ca = readFile(sim.caFile());
    }
    BackendSimulator again(o);
    QString err;
    ASSERT_TRUE(again.start(&err)) << err.toStdString();
    EXPECT_EQ(readFile(again.caFile()), ca);
    SimClient c(again.caFile());
    EXPECT_TRUE(c.send("GET", again.mainPort(), "/quorvex/api/user/v3/profile", nullptr, token, "dev-p").ok());
    const auto ports = nlohmann::json::parse(readFile(dir.path() + QStringLiteral("/ports.json")).toStdString());
    EXPECT_EQ(ports["main"], again.mainPort());
    EXPECT_EQ(ports["ca"], again.caFile().toStdString());
}

TEST(BackendSimRecords, AnUnreadableAccountsFileIsMovedAsideNotLost) {
    QTemporaryDir dir;
    {
        QFile f(dir.path() + QStringLiteral("/accounts.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"users\": [ truncated");
    }
    SimOptions o;
    o.stateDir = dir.path();
    o.quiet = true;
    BackendSimulator sim(o);
    QString err;
    ASSERT_TRUE(sim.start(&err));
    EXPECT_FALSE(sim.context().accounts.loadWarning().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("accounts.json.bad-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir.path() + QLatin1Char('/') + aside[0]), "{\"users\": [ truncated");
}
