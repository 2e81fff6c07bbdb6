/*
 * Times TCP connects by racing a Qt socket against a timer on the given clock. timeTcpConnectUs
 * runs one connect, tcpAttempt counts it and converts to milliseconds, and tcpConnectMs runs up to
 * three in turn and keeps the smallest time.
 */
#include "base/async/Deferred.h"
#include "app/core/game/LatencyProbes.h"

#include <QTcpSocket>

#include <atomic>

namespace qx {

namespace {

constexpr std::int64_t kAttemptMs = 800;
constexpr int kAttempts = 3;
std::atomic<std::uint64_t> attemptsMade{0};

Task<LatencyMs> tcpAttempt(std::string host, int port, Clock& clock) {
    ++attemptsMade;
    const std::optional<std::int64_t> us = co_await timeTcpConnectUs(std::move(host), port, kAttemptMs, clock);
    if (!us) co_return std::nullopt;
    co_return static_cast<double>(*us) / 1000.0;
}

}  // namespace

Task<std::optional<std::int64_t>> timeTcpConnectUs(std::string host, int port, std::int64_t timeoutMs, Clock& clock) {
    auto* socket = new QTcpSocket();
    Deferred<bool> done;
    QObject::connect(socket, &QTcpSocket::connected, socket, [done]() mutable { done.resolve(true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [done](QAbstractSocket::SocketError) mutable { done.resolve(false); });
    Timer limit(clock);
    limit.start(timeoutMs, [done]() mutable { done.resolve(false); });

    // Read before connectToHost, so a host name's lookup is part of the measured time.
    const std::int64_t t0 = clock.monotonicUs();
    socket->connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    const bool ok = co_await done;
    const std::int64_t t1 = clock.monotonicUs();
    limit.stop();

    // Signals are cut first so that abort can't call back into done. deleteLater leaves the
    // deletion to the event loop, as this code may be running inside one of the socket's own
    // signals.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
    if (!ok) co_return std::nullopt;
    co_return t1 - t0;
}

std::uint64_t detail::tcpAttemptsMade() { return attemptsMade.load(); }

Task<LatencyMs> tcpConnectMs(std::string host, int port, Clock& clock) {
    LatencyMs best;
    // The later cast to quint16 would wrap an oversized port: 65979 would become 443.
    if (port <= 0 || port > 65535) co_return best;
    const std::int64_t start = clock.monotonicMs();
    for (int i = 0; i < kAttempts; ++i) {
        LatencyMs ms;
        try {
            ms = co_await tcpAttempt(host, port, clock);
        } catch (...) {
            ms.reset();
        }
        if (ms) {
            if (!best || *ms < *best) best = ms;
            continue;
        }
        // With no success so far and 800 ms gone since the first try, further tries would only add
        // waiting. A refusal after 20 ms is tried again.
        if (!best && clock.monotonicMs() - start >= kAttemptMs) co_return std::nullopt;
    }
    co_return best;
}

}  // namespace qx
