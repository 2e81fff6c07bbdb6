#include "sim/testserver/TlsTestServer.h"

#include "sim/testserver/TestPki.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>

namespace qx::sim {

struct TlsTestServer::Conn {
    QPointer<QSslSocket> sock;
    QByteArray buf;
    int index = 0;
    bool busy = false;  // a request is being answered (HTTP/1.1: one at a time)
};

namespace {
QByteArray reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 407: return "Proxy Authentication Required";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

void hardReset(QSslSocket* s) {
    // SO_LINGER 0 makes close() send a TCP reset instead of an orderly close.
    struct linger l {1, 0};
    ::setsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    s->abort();
}
}  // namespace

TlsTestServer::TlsTestServer(bool untrusted, QObject* parent) : QTcpServer(parent) {
    const auto& pki = TestPki::instance();
    cert_ = untrusted ? pki.untrustedCert : pki.serverCert;
    key_ = untrusted ? pki.untrustedKey : pki.serverKey;
    fallback_ = [](const HttpRequest&) { return HttpResponse::json(404, R"({"success":false,"message":"not found"})"); };
}

TlsTestServer::~TlsTestServer() {
    for (auto& c : conns_)
        if (c->sock) c->sock->abort();
}

bool TlsTestServer::start() { return listen(QHostAddress::LocalHost, 0); }

QByteArray TlsTestServer::hostPort() const { return "127.0.0.1:" + QByteArray::number(serverPort()); }

void TlsTestServer::route(const QByteArray& method, const QByteArray& path, Handler h) {
    routes_.push_back({{method, path}, std::move(h)});
}

void TlsTestServer::routeAny(Handler h) { fallback_ = std::move(h); }

void TlsTestServer::clearRoutes() { routes_.clear(); }

std::vector<HttpRequest> TlsTestServer::requestsTo(const QByteArray& path) const {
    std::vector<HttpRequest> out;
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

void TlsTestServer::dropConnections() {
    for (auto& c : conns_)
        if (c->sock) c->sock->disconnectFromHost();
}

void TlsTestServer::incomingConnection(qintptr fd) {
    auto* s = new QSslSocket(this);
    if (!s->setSocketDescriptor(fd)) {
        delete s;
        return;
    }
    ++accepted_;
    auto c = std::make_unique<Conn>();
    c->sock = s;
    c->index = accepted_;
    Conn* raw = c.get();
    conns_.push_back(std::move(c));
    s->setLocalCertificate(cert_);
    s->setPrivateKey(key_);
    s->setPeerVerifyMode(QSslSocket::VerifyNone);  // server side: clients bring no certificate
    connect(s, &QSslSocket::readyRead, this, [this, raw] { onData(raw); });
    connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QSslSocket::sslErrors, s, [s](const QList<QSslError>&) { s->abort(); });
    s->startServerEncryption();
}

void TlsTestServer::onData(Conn* c) {
    if (!c->sock) return;
    c->buf += c->sock->readAll();
    while (!c->busy) {
        const int end = c->buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        HttpRequest req;
        const QList<QByteArray> lines = c->buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        const int q = req.target.indexOf('?');
        req.path = q < 0 ? req.target : req.target.left(q);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0) req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int len = req.headers.value("content-length", "0").toInt();
        if (c->buf.size() < end + 4 + len) return;
        req.body = c->buf.mid(end + 4, len);
        c->buf.remove(0, end + 4 + len);
        req.connection = c->index;
        requests_.push_back(req);
        respond(c, req);
    }
}

TlsTestServer::Handler TlsTestServer::find(const HttpRequest& req) const {
    for (const auto& [key, h] : routes_)
        if ((key.first == "*" || key.first == req.method) && key.second == req.path) return h;
    return fallback_;
}

void TlsTestServer::respond(Conn* c, const HttpRequest& req) {
    const HttpResponse r = find(req)(req);
    if (r.mode == HttpResponse::Mode::NeverAnswer) {
        c->busy = true;  // the connection stays open and silent
        return;
    }
    c->busy = true;
    auto send = [this, c, r]() {
        if (!c->sock) return;
        if (r.mode == HttpResponse::Mode::Reset) {
            hardReset(c->sock);
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason(r.status) + "\r\n";
        out += "Content-Type: " + r.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
        out += r.close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        if (r.mode == HttpResponse::Mode::CutBody) {
            // Content-Length promises the whole body; half of it arrives.
            c->sock->write(out + r.body.left(r.body.size() / 2));
            c->sock->disconnectFromHost();
            return;
        }
        if (r.mode == HttpResponse::Mode::StallBody) {
            c->sock->write(out + r.body.left(r.body.size() / 2));
            return;  // busy: nothing more is sent
        }
        out += r.body;
        c->sock->write(out);
        c->busy = false;
        if (r.close) {
            c->sock->disconnectFromHost();
            return;
        }
        if (!c->buf.isEmpty()) QTimer::singleShot(0, this, [this, c] { onData(c); });
    };
    if (r.delayMs > 0)
        QTimer::singleShot(r.delayMs, this, send);
    else
        send();
}

}  // namespace qx::sim
