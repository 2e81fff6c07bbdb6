#pragma once
// Internal to the backend client: one HTTP connection holder. A connection is its
// own network access manager, since Qt pools keep-alive sockets per manager.
#include "base/async/Clock.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

class QNetworkAccessManager;
class QNetworkReply;

namespace qx::detail {

class KetNoi {
public:
    static constexpr std::int64_t kReuseMs = 35'000;  // also the idle keep-alive time-out

    KetNoi();
    ~KetNoi();
    KetNoi(const KetNoi&) = delete;
    KetNoi& operator=(const KetNoi&) = delete;

    // nullptr once closed.
    QNetworkReply* start(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body);

    bool reusable(std::int64_t nowMs) const { return lastSuccess_ && nowMs - *lastSuccess_ < kReuseMs; }
    void stampSuccess(std::int64_t nowMs) { lastSuccess_ = nowMs; }
    bool isClosed() const { return closing_ && !manager_; }
    std::size_t running() const { return running_.size(); }

    // Takes no new requests; running ones finish, then the sockets close.
    void closeGently();
    // Aborts what runs and closes the sockets now.
    void closeHard();
    // As closeHard, but running requests never report back (the owner is going away).
    void closeSilently();

    TimerId forceCloseTimer = 0;

private:
    void release();

    QNetworkAccessManager* manager_;
    std::set<QNetworkReply*> running_;
    std::optional<std::int64_t> lastSuccess_;
    bool closing_ = false;
};

}  // namespace qx::detail
