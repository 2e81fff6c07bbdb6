#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the IP-echo seam: every request gets
// the answer that `respond` makes at that moment (or none, to test deadlines);
// also, on Qt alone, a stand-in for a file host in the Windows tests.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <string>

namespace qx::test {

struct LoopbackReply {
    int status = 200;
    std::string body;
    bool silent = false;  // accept and read, never answer
};

class LoopbackHttp {
public:
    explicit LoopbackHttp(std::function<LoopbackReply()> respond)
        : LoopbackHttp([respond = std::move(respond)](const std::string&) { return respond(); }) {}
    // The answer made for the request's path.
    explicit LoopbackHttp(std::function<LoopbackReply(const std::string& path)> respond) : respond_(std::move(respond)) {
        listening_ = server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) serve(s);
        });
    }

    bool isListening() const { return listening_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/"; }
    int requests = 0;

private:
    void serve(QTcpSocket* s) {
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            buffer->append(s->readAll());
            if (!buffer->contains("\r\n\r\n")) return;
            const QByteArray target = buffer->split(' ').value(1);
            buffer->clear();
            ++requests;
            const LoopbackReply r = respond_(target.toStdString());
            if (r.silent) return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: text/plain\r\n";
            if (r.status == 302) out += "Location: http://127.0.0.1:1/elsewhere\r\n";
            out += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(r.body.size())) +
                   "\r\nConnection: close\r\n\r\n";
            out += QByteArray::fromStdString(r.body);
            s->write(out);
            s->disconnectFromHost();
        });
    }

    QTcpServer server_;
    bool listening_ = false;
    std::function<LoopbackReply(const std::string&)> respond_;
};

}  // namespace qx::test
