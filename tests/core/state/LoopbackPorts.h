#pragma once
// Loopback listeners for the TCP prober: one that answers (accepts and closes
// at once) and one whose accept queue is full, so new connects never complete.
// 127.0.0.1 only.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace qx::test {

class AnsweringPort {
public:
    AnsweringPort() {
        if (!server_.listen(QHostAddress(QHostAddress::LocalHost), 0)) throw std::runtime_error("listen failed");
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->abort();
                s->deleteLater();
            }
        });
    }
    int port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

class BlackHolePort {
public:
    // On a loopback address (127.x.y.z) and port; port 0 takes a free one.
    explicit BlackHolePort(const char* ip = "127.0.0.1", int port = 0) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (::inet_pton(AF_INET, ip, &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
            throw std::runtime_error("black hole: not a loopback address");
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 0) != 0)
            throw std::runtime_error("black hole: listen failed");
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Fill the accept queue until a connect stays pending.
        for (int i = 0; i < 32; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(s, F_SETFL, O_NONBLOCK);
            fillers_.push_back(s);
            ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            pollfd p{s, POLLOUT, 0};
            if (::poll(&p, 1, 100) == 0) return;  // still pending: the queue is full
        }
        throw std::runtime_error("black hole: accept queue never filled");
    }
    ~BlackHolePort() {
        for (int s : fillers_) ::close(s);
        ::close(listen_);
    }
    BlackHolePort(const BlackHolePort&) = delete;
    BlackHolePort& operator=(const BlackHolePort&) = delete;
    int port() const { return port_; }

private:
    int listen_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A port that nothing listens on (bound, then closed).
inline int closedPort() {
    QTcpServer s;
    s.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const int p = s.serverPort();
    s.close();
    return p;
}

}  // namespace qx::test
