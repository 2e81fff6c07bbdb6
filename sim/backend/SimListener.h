#pragma once
// One HTTPS/1.1 listener on 127.0.0.1: reads requests (bounded sizes), hands
// each to the handler and writes its answer, after the answer's delay on the
// injected clock. It can be taken down (connections refused) and brought back
// on the same port.
#include "base/async/Clock.h"
#include "sim/testserver/TlsTestServer.h"

#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

class QSslSocket;

namespace qx::sim {

class SimListener : public QTcpServer {
public:
    static constexpr int kMaxHeaderBytes = 32 * 1024;
    static constexpr int kMaxBodyBytes = 2 * 1024 * 1024;
    static constexpr std::int64_t kIdleCloseMs = 60'000;

    using Handler = std::function<HttpResponse(const HttpRequest&, const QString& peerAddress)>;

    SimListener(QString role, QSslCertificate cert, QSslKey key, Clock& clock, Handler handler,
                QObject* parent = nullptr);
    ~SimListener() override;

    bool start(quint16 port, QString* error);  // 0 = ephemeral
    quint16 port() const { return port_; }
    const QString& role() const { return role_; }

    // Down: stops listening and drops every connection, so new ones are refused.
    // Up again: false when the port cannot be had back.
    bool setDown(bool down);
    bool isDown() const { return down_; }

protected:
    void incomingConnection(qintptr fd) override;

private:
    struct Conn;
    void onData(Conn* c);
    void send(Conn* c, const HttpResponse& r);
    void fail(Conn* c, int status, const QByteArray& message);
    void armIdle(Conn* c);
    void forget(Conn* c);
    void dropAll();

    QString role_;
    QSslCertificate cert_;
    QSslKey key_;
    Clock& clock_;
    Handler handler_;
    quint16 port_ = 0;
    bool down_ = false;
    std::vector<std::unique_ptr<Conn>> conns_;
    std::vector<std::unique_ptr<Conn>> retired_;
};

}  // namespace qx::sim
