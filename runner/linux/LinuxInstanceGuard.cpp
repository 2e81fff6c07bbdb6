#include "runner/linux/LinuxInstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdlib>

namespace qx::runner {

namespace {
// The only request there is; anything else on the socket is ignored.
constexpr char kShowRequest[] = "show\n";

std::string userTag() { return "quorvex-" + std::to_string(getuid()); }
}  // namespace

LinuxInstanceGuard::LinuxInstanceGuard(std::string folder)
    : folder_(folder.empty() ? DefaultFolder() : std::move(folder)) {}

LinuxInstanceGuard::~LinuxInstanceGuard() {
    server_.reset();
    Release();
}

std::string LinuxInstanceGuard::DefaultFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat info {};
        if (*runtime && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
    }
    return "/tmp";
}

std::string LinuxInstanceGuard::lockPath() const { return folder_ + "/" + userTag() + ".lock"; }

std::string LinuxInstanceGuard::socketPath() const { return folder_ + "/" + userTag() + ".sock"; }

bool LinuxInstanceGuard::Acquire() {
    if (lockFd_ >= 0) return true;
    // No symlinks: in /tmp the name is guessable.
    const int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != getuid()) {
        ::close(fd);  // someone else's file: no guard rather than a foreign one
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    lockFd_ = fd;
    return true;
}

void LinuxInstanceGuard::Release() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

bool LinuxInstanceGuard::Listen(std::function<void()> onShow) {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromStdString(socketPath());
    // We hold the lock, so a socket file left there is stale.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        server_.reset();
        return false;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onShow] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, onShow] {
                if (peer->bytesAvailable() < static_cast<qint64>(sizeof kShowRequest - 1)) return;
                const QByteArray request = peer->read(sizeof kShowRequest - 1);
                if (request == kShowRequest && onShow) onShow();
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool LinuxInstanceGuard::RequestShow(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath()));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kShowRequest, sizeof kShowRequest - 1);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace qx::runner
