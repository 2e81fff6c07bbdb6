/*
 * Runs a local HTTP server over TLS: accepts connections, cuts requests out of the byte stream and
 * writes back what the handler returns. incomingConnection() creates a Conn, onData() fills its
 * buffer and parses, and send() writes the answer at once or from a clock timer. busy holds back
 * the next request until the current answer is out. When a connection ends, its Conn moves from
 * conns_ to retired_ instead of being freed, because onData() or send() may still be using it
 * further up the stack.
 */
#include "sim/backend/SimListener.h"

#include <QHostAddress>
#include <QSslSocket>

namespace qx::sim {

struct SimListener::Conn {
    // Turns null once deleteLater() has destroyed the socket, while the record may live on.
    QPointer<QSslSocket> sock;
    // Received bytes not yet consumed; may hold part of a request or several requests.
    QByteArray buf;
    bool busy = false;    // HTTP/1.1: one request answered at a time
    bool closing = false;
    bool dropped = false;  // closed or taken down; the record lives on until the next connection
    TimerId idle = 0;
    TimerId pending = 0;  // a delayed answer
};

namespace {
QByteArray reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}
}  // namespace

SimListener::SimListener(QString role, QSslCertificate cert, QSslKey key, Clock& clock, Handler handler,
                         QObject* parent)
    : QTcpServer(parent),
      role_(std::move(role)),
      cert_(std::move(cert)),
      key_(std::move(key)),
      clock_(clock),
      handler_(std::move(handler)) {}

SimListener::~SimListener() { dropAll(); }

void SimListener::dropAll() {
    // Aborting emits disconnected, which would call forget() on the list being walked.
    // A handler may be running for one of them (a control request that takes this
    // listener down), so the records live on until the next connection arrives.
    for (auto& c : conns_) {
        // Both callbacks hold a bare Conn pointer, which dangles once incomingConnection() clears
        // retired_, so they are cancelled first.
        clock_.cancel(c->idle);
        clock_.cancel(c->pending);
        c->dropped = true;
        if (c->sock) {
            c->sock->disconnect(this);
            c->sock->abort();
            c->sock->deleteLater();
        }
        retired_.push_back(std::move(c));
    }
    conns_.clear();
}

bool SimListener::start(quint16 port, QString* error) {
    if (!listen(QHostAddress::LocalHost, port)) {
        if (error) *error = QStringLiteral("%1 port %2: %3").arg(role_).arg(port).arg(errorString());
        return false;
    }
    // With port 0 the system picks one; keeping the real number lets setDown(false) reopen the
    // same port.
    port_ = serverPort();
    return true;
}

bool SimListener::setDown(bool down) {
    if (down == down_) return true;
    down_ = down;
    if (down) {
        // Listening stops first, then the open connections are dropped.
        close();
        dropAll();
        return true;
    }
    return listen(QHostAddress::LocalHost, port_);  // false when another program took the port meanwhile
}

void SimListener::incomingConnection(qintptr fd) {
    retired_.clear();
    auto* s = new QSslSocket(this);
    if (!s->setSocketDescriptor(fd)) {
        delete s;
        return;
    }
    auto c = std::make_unique<Conn>();
    c->sock = s;
    // Moving the unique_ptr between the lists leaves the Conn at the same address, so the lambdas
    // below can hold this pointer.
    Conn* raw = c.get();
    conns_.push_back(std::move(c));
    s->setLocalCertificate(cert_);
    s->setPrivateKey(key_);
    s->setPeerVerifyMode(QSslSocket::VerifyNone);  // clients bring no certificate
    connect(s, &QSslSocket::readyRead, this, [this, raw] { onData(raw); });
    connect(s, &QSslSocket::disconnected, this, [this, raw] { forget(raw); });
    connect(s, &QSslSocket::sslErrors, s, [s](const QList<QSslError>&) { s->abort(); });
    s->startServerEncryption();
    // Armed at once, so a client that connects and sends nothing also meets the idle limit.
    armIdle(raw);
}

void SimListener::forget(Conn* c) {
    // The record outlives this call: disconnected can fire from inside send().
    for (auto it = conns_.begin(); it != conns_.end(); ++it)
        if (it->get() == c) {
            clock_.cancel(c->idle);
            clock_.cancel(c->pending);
            c->dropped = true;
            if (c->sock) c->sock->deleteLater();
            // Moved out before the erase, which would otherwise destroy the record.
            retired_.push_back(std::move(*it));
            conns_.erase(it);
            return;
        }
}

void SimListener::armIdle(Conn* c) {
    clock_.cancel(c->idle);
    c->idle = clock_.singleShot(kIdleCloseMs, [this, c] {
        c->idle = 0;
        // A busy connection stays open however long its answer is delayed; send() arms the timer
        // again afterwards.
        if (c->sock && !c->busy) c->sock->disconnectFromHost();
    });
}

// Answers a request that cannot be accepted and ends the connection, dropping whatever else was
// buffered. message goes into the JSON unescaped, so it must hold no quotes or backslashes.
void SimListener::fail(Conn* c, int status, const QByteArray& message) {
    HttpResponse r = HttpResponse::json(status, R"({"success":false,"message":")" + message + "\"}");
    r.close = true;
    c->closing = true;
    c->buf.clear();
    send(c, r);
}

void SimListener::onData(Conn* c) {
    if (!c->sock || c->closing) return;
    c->buf += c->sock->readAll();
    armIdle(c);
    // Handles requests that arrived together, in order, and stops at an incomplete one, a pending
    // answer or a close.
    while (!c->busy && !c->closing) {
        const int end = c->buf.indexOf("\r\n\r\n");
        if (end < 0) {
            if (c->buf.size() > kMaxHeaderBytes) fail(c, 431, "request headers too large");
            return;
        }
        // A header block that arrives whole in one read never meets the check above, so its length
        // is tested here.
        if (end > kMaxHeaderBytes) return fail(c, 431, "request headers too large");
        HttpRequest req;
        const QList<QByteArray> lines = c->buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        // split() keeps empty parts, so a doubled space gives more than three and is refused.
        if (first.size() != 3 || !first[2].startsWith("HTTP/1.") || !first[1].startsWith('/'))
            return fail(c, 400, "malformed request line");
        req.method = first[0];
        req.target = first[1];
        const int q = req.target.indexOf('?');
        req.path = q < 0 ? req.target : req.target.left(q);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            // Trimming also removes the carriage return left by splitting at line feeds.
            // Lower-case names make lookups independent of the client's spelling.
            if (colon > 0) req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Chunked bodies are not decoded, so the end of such a body could not be found.
        if (req.headers.contains("transfer-encoding")) return fail(c, 411, "send the body with a Content-Length");
        bool ok = true;
        const QByteArray lenText = req.headers.value("content-length", "0");
        const qlonglong len = lenText.toLongLong(&ok);
        if (!ok || len < 0) return fail(c, 400, "bad Content-Length");
        if (len > kMaxBodyBytes) return fail(c, 413, "request body too large");
        // Nothing has been removed from the buffer yet, so the next read parses the headers again.
        // With end at 100 and a length of 20, it waits for 124 bytes.
        if (c->buf.size() < end + 4 + len) return;
        req.body = c->buf.mid(end + 4, static_cast<int>(len));
        c->buf.remove(0, end + 4 + static_cast<int>(len));
        if (req.header("connection").toLower() == "close") c->closing = true;
        const HttpResponse r = handler_(req, c->sock->peerAddress().toString());
        // The handler may have taken this listener down; dropAll() has then retired c and aborted
        // its socket.
        if (c->dropped) return;
        if (r.mode == HttpResponse::Mode::NeverAnswer) {
            // Stays busy for good: later requests are not parsed and the idle timer does not close
            // the connection.
            c->busy = true;
            return;
        }
        c->busy = true;
        if (r.delayMs > 0) {
            // r is captured by copy because the local is gone when the timer fires.
            c->pending = clock_.singleShot(r.delayMs, [this, c, r] {
                c->pending = 0;
                send(c, r);
            });
            return;
        }
        send(c, r);
        if (c->dropped) return;
    }
}

void SimListener::send(Conn* c, const HttpResponse& r) {
    if (!c->sock || c->dropped) return;
    if (r.mode == HttpResponse::Mode::Reset) {
        c->sock->abort();
        return;
    }
    const bool close = r.close || c->closing;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason(r.status) + "\r\n";
    // A 204 answer has no body, so it carries no type or length either.
    if (r.status != 204) {
        out += "Content-Type: " + r.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    }
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (r.status != 204) out += r.body;
    c->sock->write(out);
    c->busy = false;
    if (close) {
        c->closing = true;
        c->sock->disconnectFromHost();
        return;
    }
    armIdle(c);
    // Needed after a delayed answer, when the loop in onData() has already returned and another
    // request may wait in the buffer. Posting avoids recursion from onData() through send(), and
    // the search skips a connection retired in the meantime.
    if (!c->buf.isEmpty()) clock_.post([this, c] {
        for (auto& k : conns_)
            if (k.get() == c) return onData(c);
    });
}

}  // namespace qx::sim
