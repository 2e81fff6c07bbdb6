#pragma once
// A scriptable HTTPS/1.1 server on 127.0.0.1 (ephemeral port) for tests: routes
// answer with a status and body, after a delay, never, or by resetting the socket;
// it counts accepted connections and records every request.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

class QSslSocket;

namespace qx::sim {

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // path with query, as sent
    QByteArray path;    // without the query
    QMap<QByteArray, QByteArray> headers;  // keys lower-cased
    QByteArray body;
    int connection = 0;  // 1-based index of the accepted connection it came on
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    // CutBody: the status line, the headers and half the body, then the server closes.
    // StallBody: the same half, then the connection stays open and silent.
    enum class Mode { Answer, NeverAnswer, Reset, CutBody, StallBody };
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;            // real milliseconds before answering (or resetting)
    Mode mode = Mode::Answer;
    bool close = false;         // "Connection: close" and close after answering

    static HttpResponse json(int status, QByteArray body) { return {status, std::move(body)}; }
    static HttpResponse text(int status, QByteArray body) {
        HttpResponse r{status, std::move(body)};
        r.contentType = "text/plain; charset=utf-8";
        return r;
    }
    static HttpResponse never() {
        HttpResponse r;
        r.mode = Mode::NeverAnswer;
        return r;
    }
    static HttpResponse cut(HttpResponse whole) {
        whole.mode = Mode::CutBody;
        return whole;
    }
    static HttpResponse stalled(HttpResponse whole) {
        whole.mode = Mode::StallBody;
        return whole;
    }
    static HttpResponse reset(int delayMs = 0) {
        HttpResponse r;
        r.mode = Mode::Reset;
        r.delayMs = delayMs;
        return r;
    }
};

class TlsTestServer : public QTcpServer {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // With untrusted = true the server presents a self-signed certificate.
    explicit TlsTestServer(bool untrusted = false, QObject* parent = nullptr);
    ~TlsTestServer() override;

    bool start();  // listens on 127.0.0.1, ephemeral port
    quint16 port() const { return serverPort(); }
    QByteArray hostPort() const;  // "127.0.0.1:<port>"

    // Route by method ("GET", "POST", ... or "*") and path (without query).
    void route(const QByteArray& method, const QByteArray& path, Handler h);
    void routeAny(Handler h);  // fallback; the default answers 404
    void clearRoutes();

    int acceptedConnections() const { return accepted_; }
    const std::vector<HttpRequest>& requests() const { return requests_; }
    std::vector<HttpRequest> requestsTo(const QByteArray& path) const;
    void clearRequests() { requests_.clear(); }
    // Closes every open connection from the server side (a stale keep-alive socket).
    void dropConnections();

protected:
    void incomingConnection(qintptr fd) override;

private:
    struct Conn;
    void onData(Conn* c);
    void respond(Conn* c, const HttpRequest& req);
    Handler find(const HttpRequest& req) const;

    QSslCertificate cert_;
    QSslKey key_;
    int accepted_ = 0;
    std::vector<HttpRequest> requests_;
    std::vector<std::pair<std::pair<QByteArray, QByteArray>, Handler>> routes_;
    Handler fallback_;
    std::vector<std::unique_ptr<Conn>> conns_;
};

}  // namespace qx::sim
