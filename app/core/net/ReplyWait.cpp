/*
 * Turns a reply's signals and two clock timers into one awaitable result. Whichever comes first,
 * the finish, the status or an abort by a limit, leads to the same Deferred; the coroutine then
 * stops the timers, cuts its connections and tells whether a timer was the cause.
 */
#include "app/core/net/ReplyWait.h"

#include "base/async/Deferred.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>
#include <vector>

namespace qx {

Task<bool> awaitReply(QNetworkReply* reply, Clock& clock, ReplyLimits limits) {
    Deferred<void> done;
    auto timedOut = std::make_shared<bool>(false);
    std::vector<QMetaObject::Connection> links;
    links.push_back(QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.resolve(); }));
    if (limits.bodyLimit) {
        const qint64 limit = *limits.bodyLimit;
        links.push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, limit] {
            // Counts bytes not yet read, not the total received. This abort leaves timedOut alone,
            // so the caller gets false.
            if (reply->bytesAvailable() > limit) reply->abort();
        }));
    }
    if (limits.statusIsEnough) {
        links.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, done]() mutable {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) done.resolve();
        }));
    }

    QPointer<QNetworkReply> guard(reply);
    const auto expire = [guard, timedOut] {
        // The guard turns null when the reply is deleted, so a timer firing later does not touch
        // it.
        if (!guard) return;
        *timedOut = true;
        // abort emits finished, which resolves the wait, so the flag has to be set before it.
        guard->abort();
    };
    Timer connectTimer(clock);
    Timer deadline(clock);
    if (limits.connectMs) {
        connectTimer.start(*limits.connectMs, expire);
        links.push_back(
            QObject::connect(reply, &QNetworkReply::requestSent, reply, [&connectTimer] { connectTimer.stop(); }));
    }
    // Runs from the start of the wait, not from the sending: with connectMs 5000 and totalMs
    // 20000, a request sent at 4000 still ends at 20000.
    deadline.start(limits.totalMs, expire);

    co_await done;
    connectTimer.stop();
    deadline.stop();
    // The lambdas above point into this frame; none may run once it is gone.
    for (const auto& link : links) QObject::disconnect(link);
    co_return *timedOut;
}

}  // namespace qx
