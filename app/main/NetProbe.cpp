/*
 * Asks several addresses at once whether an HTTP server answers, and turns time-outs, transport
 * errors and exceptions alike into false. netProbeAddresses gives the list, qtNetPing the request
 * function, and anyAnswers starts one guarded ping per address and takes the first yes. Pings
 * still running after that yes are not cancelled; each ends by its own answer or limit.
 */
#include "app/main/NetProbe.h"

#include "app/core/api/ApiConfig.h"
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Deferred.h"
#include "app/core/config/Deployment.h"
#include "app/core/net/TlsConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace qx {

namespace {

Task<bool> qtPing(Clock* clock, std::string url, std::int64_t limitMs) {
    auto* nam = new QNetworkAccessManager();
    QNetworkReply* reply = nam->get(directRequest(QUrl(QString::fromStdString(url))));

    // Settles once, so whichever comes first of headers, end of request and time limit decides the
    // result.
    Deferred<bool> done;
    auto answered = [reply, done]() mutable {
        // The status code exists only once a status line was parsed: a 500 resolves true, a
        // refused connection leaves done open for the finished handler.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) done.resolve(true);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, answered);
    QObject::connect(reply, &QNetworkReply::finished, reply, [answered, done]() mutable {
        answered();
        done.resolve(false);  // no effect once resolved
    });
    Timer limit(*clock);
    limit.start(limitMs, [done]() mutable { done.resolve(false); });

    const bool ok = co_await done;
    limit.stop();
    // abort() emits finished, so the handlers are detached first.
    reply->disconnect();
    if (reply->isRunning()) reply->abort();
    // The await above can resume inside one of the reply's own signals, where deleting it at once
    // would destroy the emitter mid-call.
    nam->deleteLater();  // takes the reply with it
    co_return ok;
}

// The call itself sits inside the try, so a ping that throws before it returns a task also counts
// as false and the other pings still start.
Task<bool> guardedPing(NetPing ping, std::string url, std::int64_t limitMs) {
    try {
        bool ok = co_await ping(std::move(url), limitMs);
        co_return ok;
    } catch (...) {
        co_return false;
    }
}

}  // namespace

NetPing qtNetPing(Clock& clock) {
    // The returned function keeps only this pointer, so the clock must outlive it and every ping
    // it started.
    Clock* c = &clock;
    return [c](std::string url, std::int64_t limitMs) { return qtPing(c, std::move(url), limitMs); };
}

std::vector<std::string> netProbeAddresses() {
    std::vector<std::string> out;
    for (const std::string& host : ApiConfig::fallbackHosts())
        out.push_back("https://" + host + "/quorvex/api/app/v3/config");
    const Deployment& d = Deployment::current();
    if (!d.probeHost.empty()) out.push_back("https://" + d.probeHost + "/generate_204");
    if (!d.traceUrl.empty()) out.push_back(d.traceUrl);
    return out;
}

Task<bool> anyAnswers(std::vector<std::string> urls, NetPing ping, std::int64_t limitMs) {
    std::vector<Task<bool>> pings;
    pings.reserve(urls.size());
    // Tasks are eager, so the requests start in this loop, not at the await below. With no urls,
    // firstTrue gives false at once.
    for (auto& url : urls) pings.push_back(guardedPing(ping, std::move(url), limitMs));
    bool ok = co_await firstTrue(std::move(pings));
    co_return ok;
}

}  // namespace qx
