#include "platform/linux/TermSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qx {

namespace {
int gPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    // Only async-signal-safe work here: one byte into the pipe.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &b, 1);
}
}  // namespace

void quitOnTermSignal() {
    if (gPipe[0] >= 0 || !QCoreApplication::instance()) return;
    if (::pipe(gPipe) != 0) return;
    for (int fd : gPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(gPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char b;
        [[maybe_unused]] const ssize_t n = ::read(gPipe[0], &b, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace qx
