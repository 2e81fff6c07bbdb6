#include "app/core/net/TlsConfig.h"
#include "sim/testserver/TestPki.h"
#include "sim/testserver/TlsTestServer.h"

#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using qx::sim::HttpRequest;
using qx::sim::HttpResponse;
using qx::sim::TestPki;
using qx::sim::TlsTestServer;

namespace {

struct Got {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
};

QCoro::Task<Got> get(QNetworkAccessManager& nam, QByteArray hostPort, QByteArray path) {
    QNetworkRequest req(QUrl(QString::fromLatin1("https://" + hostPort + path)));
    req.setSslConfiguration(qx::tlsConfiguration());
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setTransferTimeout(5000);  // a test safety net, not product behaviour
    QNetworkReply* reply = nam.get(req);
    co_await reply;
    Got g;
    g.error = reply->error();
    g.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    g.body = reply->readAll();
    reply->deleteLater();
    co_return g;
}

class TlsServerTest : public ::testing::Test {
protected:
    void SetUp() override { qx::setTlsConfiguration(TestPki::instance().clientConfig()); }
    void TearDown() override { qx::resetTlsConfiguration(); }
};

}  // namespace

TEST_F(TlsServerTest, RoundTripRecordsRequestAndReusesTheConnection) {
    TlsTestServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/hello", [](const HttpRequest& r) {
        return HttpResponse::json(200, "{\"echo\":\"" + r.header("x-probe") + "\"}");
    });
    QNetworkAccessManager nam;
    auto a = QCoro::waitFor(get(nam, server.hostPort(), "/hello?x=1"));
    auto b = QCoro::waitFor(get(nam, server.hostPort(), "/hello"));
    EXPECT_EQ(a.error, QNetworkReply::NoError);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 200);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].target, "/hello?x=1");
    EXPECT_EQ(server.requests()[0].path, "/hello");
    EXPECT_EQ(server.acceptedConnections(), 1);  // keep-alive
}

TEST_F(TlsServerTest, UntrustedCertificateIsRefused) {
    TlsTestServer rogue(/*untrusted=*/true);
    ASSERT_TRUE(rogue.start());
    rogue.route("GET", "/hello", [](const HttpRequest&) { return HttpResponse::json(200, "{}"); });
    QNetworkAccessManager nam;
    auto g = QCoro::waitFor(get(nam, rogue.hostPort(), "/hello"));
    EXPECT_EQ(g.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(rogue.requests().empty());  // nothing was sent to it
}

TEST_F(TlsServerTest, StatusDelayResetAndUnknownRoute) {
    TlsTestServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/slow", [](const HttpRequest&) {
        auto r = HttpResponse::json(503, R"({"success":false})");
        r.delayMs = 50;
        return r;
    });
    server.route("GET", "/reset", [](const HttpRequest&) { return HttpResponse::reset(); });
    QNetworkAccessManager nam;
    auto slow = QCoro::waitFor(get(nam, server.hostPort(), "/slow"));
    EXPECT_EQ(slow.status, 503);  // a 5xx is still an answer
    EXPECT_EQ(slow.body, R"({"success":false})");
    auto reset = QCoro::waitFor(get(nam, server.hostPort(), "/reset"));
    EXPECT_NE(reset.error, QNetworkReply::NoError);
    EXPECT_EQ(reset.status, 0);
    auto missing = QCoro::waitFor(get(nam, server.hostPort(), "/nope"));
    EXPECT_EQ(missing.status, 404);
}
