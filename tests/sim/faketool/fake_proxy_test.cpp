// The fake engine's local proxy, served from the document it is started with:
// credentials, realm, routed domains, scripted status and the CONNECT tunnel.
#include "platform/linux/QtProcessRunner.h"
#include "sim/faketool/FakeToolFolder.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

using qx::sim::FakeToolFolder;

namespace {

int freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress(QHostAddress::LocalHost), 0)) return 0;
    return s.serverPort();
}

std::string document(int port, const std::string& listen = "127.0.0.1") {
    const std::string p = std::to_string(port);
    return R"({"log":{"level":"warn"},"inbounds":[{"type":"tun","tag":"tun-in"},)"
           R"({"type":"http","tag":"probe-in","listen":")" + listen + R"(","listen_port":)" + p +
           R"(,"users":[{"username":"qxuser","password":"s3cr\u0065t"}]}],)"
           R"("route":{"rules":[{"action":"sniff"},)"
           R"({"inbound":["probe-in"],"domain":["probe.example"],"outbound":"wg-out"},)"
           R"({"inbound":["probe-in"],"action":"reject"}],"final":"direct"}})";
}

std::string basic(const std::string& userPass) {
    return "Proxy-Authorization: Basic " + QByteArray::fromStdString(userPass).toBase64().toStdString() + "\r\n";
}

// Sends one request on a fresh connection and returns the answer head ("" when
// nothing listens or nothing came within 3 s).
std::string ask(int port, const std::string& request, QTcpSocket* keep = nullptr) {
    QTcpSocket own;
    QTcpSocket& s = keep ? *keep : own;
    if (s.state() != QAbstractSocket::ConnectedState) {
        s.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
        if (!s.waitForConnected(3000)) return {};
    }
    s.write(QByteArray::fromStdString(request));
    s.waitForBytesWritten(3000);
    QByteArray got;
    while (!got.contains("\r\n\r\n") && s.waitForReadyRead(15000)) got += s.readAll();
    return got.toStdString();
}

class FakeProxyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tools.isValid()); }
    void TearDown() override {
        for (auto& c : children)
            if (c->isRunning()) {
                c->kill();
                QCoro::waitFor(c->finished());
            }
    }

    // Starts the engine on doc; true once its proxy answers (bounded).
    bool startEngine(const std::string& doc, int port) {
        const std::string cfg = tools.runnerDir() + "/quorvex-sb.json";
        QFile f(QString::fromStdString(cfg));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        f.write(QByteArray::fromStdString(doc));
        f.close();
        qx::ProcessSpec spec;
        spec.program = tools.toolPath("sing-box.exe");
        spec.args = {"run", "-c", cfg};
        children.push_back(runner.start(spec));
        if (!children.back()->started()) return false;
        QElapsedTimer up;  // a bound in real time, not in turns: a loaded machine starts it late
        up.start();
        while (up.elapsed() < 20'000) {
            QTcpSocket s;
            s.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
            if (s.waitForConnected(100)) return true;
            if (!children.back()->isRunning()) return false;
            QThread::msleep(20);
        }
        return false;
    }
    std::string proxyLog() const {
        QFile f(QString::fromStdString(tools.controlDir() + "/proxy.jsonl"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    FakeToolFolder tools;
    qx::QtProcessRunner runner;
    std::vector<std::unique_ptr<qx::ChildProcess>> children;
};

TEST_F(FakeProxyTest, AsksForCredentialsAndAnswersTheProbe) {
    const int port = freePort();
    ASSERT_TRUE(startEngine(document(port), port));
    const std::string get = "GET http://probe.example/generate_204 HTTP/1.1\r\nHost: probe.example\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"", "HTTP/1.1 407 "},
        {basic("qxuser:wrong"), "HTTP/1.1 407 "},
        {basic("qxuser:s3cret"), "HTTP/1.1 204 "},
        {"Proxy-Authorization: Basic !!!\r\n", "HTTP/1.1 407 "},
        {"Proxy-Authorization: Bearer abc\r\n", "HTTP/1.1 407 "},
    };
    for (const auto& [auth, want] : cases) {
        const std::string head = ask(port, get + auth + "\r\n");
        EXPECT_EQ(head.rfind(want, 0), 0u) << auth << " -> " << head;
        if (want.find("407") != std::string::npos) {
            EXPECT_NE(head.find("Proxy-Authenticate: Basic realm=\"sing-box\"\r\n"), std::string::npos) << head;
        }
    }
    // Only the probe rule's domain goes through.
    EXPECT_EQ(ask(port, "GET http://other.example/ HTTP/1.1\r\n" + basic("qxuser:s3cret") + "\r\n").rfind(
                  "HTTP/1.1 403 ", 0),
              0u);
    // A 407 leaves the connection open for the retry with credentials.
    QTcpSocket s;
    EXPECT_EQ(ask(port, get + "\r\n", &s).rfind("HTTP/1.1 407 ", 0), 0u);
    EXPECT_EQ(ask(port, get + basic("qxuser:s3cret") + "\r\n", &s).rfind("HTTP/1.1 204 ", 0), 0u);

    const std::string log = proxyLog();
    EXPECT_NE(log.find(R"({"method":"GET","target":"http://probe.example/generate_204","auth":"none"})"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(R"("auth":"ok")"), std::string::npos);
    EXPECT_NE(log.find(R"("auth":"bad")"), std::string::npos);
}

TEST_F(FakeProxyTest, ScriptedStatusAndRealm) {
    tools.script("sing-box", "probe_status", "302");
    tools.script("sing-box", "proxy_realm", "elsewhere");
    const int port = freePort();
    ASSERT_TRUE(startEngine(document(port), port));
    const std::string get = "GET http://probe.example/generate_204 HTTP/1.1\r\n";
    EXPECT_EQ(ask(port, get + basic("qxuser:s3cret") + "\r\n").rfind("HTTP/1.1 302 ", 0), 0u);
    EXPECT_NE(ask(port, get + "\r\n").find("realm=\"elsewhere\""), std::string::npos);
}

TEST_F(FakeProxyTest, ConnectIsTunnelledToLoopback) {
    QTcpServer upstream;
    ASSERT_TRUE(upstream.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const int port = freePort();
    ASSERT_TRUE(startEngine(document(port), port));
    const std::string target = "probe.example:" + std::to_string(upstream.serverPort());

    EXPECT_EQ(ask(port, "CONNECT " + target + " HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 407 ", 0), 0u);
    EXPECT_EQ(ask(port, "CONNECT other.example:443 HTTP/1.1\r\n" + basic("qxuser:s3cret") + "\r\n")
                  .rfind("HTTP/1.1 403 ", 0),
              0u);

    QTcpSocket client;
    const std::string head = ask(port, "CONNECT " + target + " HTTP/1.1\r\n" + basic("qxuser:s3cret") + "\r\n", &client);
    ASSERT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    ASSERT_TRUE(upstream.waitForNewConnection(3000));
    QTcpSocket* far = upstream.nextPendingConnection();
    client.write("ping");
    client.waitForBytesWritten(3000);
    ASSERT_TRUE(far->waitForReadyRead(15000));
    EXPECT_EQ(far->readAll(), "ping");
    far->write("pong");
    far->waitForBytesWritten(3000);
    ASSERT_TRUE(client.waitForReadyRead(15000));
    EXPECT_EQ(client.readAll(), "pong");
}

TEST_F(FakeProxyTest, InboundNotOnLoopbackIsNotServed) {
    const int port = freePort();
    // Another program may take the freed port meanwhile, so what counts is whether
    // this engine answered: every request it serves lands in its own log.
    startEngine(document(port, "0.0.0.0"), port);
    ASSERT_FALSE(children.empty());
    ask(port, "GET http://probe.example/generate_204 HTTP/1.1\r\n" + basic("qxuser:s3cret") + "\r\n");
    EXPECT_EQ(proxyLog(), "") << "the engine served an inbound that is not on loopback";
    EXPECT_TRUE(children.back()->isRunning()) << "the engine itself still runs";
}

TEST_F(FakeProxyTest, TakenPortEndsTheEngine) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    startEngine(document(holder.serverPort()), holder.serverPort());  // answered by the holder
    ASSERT_FALSE(children.empty());
    QElapsedTimer ends;
    ends.start();
    while (children.back()->isRunning() && ends.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    ASSERT_FALSE(children.back()->isRunning());
    EXPECT_EQ(QCoro::waitFor(children.back()->finished()), 1);
}

}  // namespace
