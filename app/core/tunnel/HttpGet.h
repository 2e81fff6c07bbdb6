#pragma once
// The one HTTP request the tunnel driver makes itself (the public-IP echo),
// behind a seam so tests answer it from a loopback server or a fake.
#include "base/async/Task.h"
#include "app/core/net/ReplyWait.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QUrl;

namespace qx {

class Clock;

struct HttpAnswer {
    bool ok = false;  // an HTTP answer arrived in time (any status)
    int status = 0;
    std::string body;
};

// GET url with a fresh client: connectMs bounds the connection, totalMs the whole
// request including the body. Never throws; failures give ok = false.
using HttpGet = std::function<Task<HttpAnswer>(std::string url, std::int64_t connectMs, std::int64_t totalMs)>;

// Over QNetworkAccessManager with the application's TLS configuration; the
// deadlines run on the given clock.
HttpGet qtHttpGet(Clock& clock);

// GET url through nam, a fresh client that is given over (deleted afterwards),
// with directRequest's settings, under limits. The body is read unless
// limits.statusIsEnough. Never throws; failures give ok = false.
Task<HttpAnswer> freshClientGet(QNetworkAccessManager* nam, QUrl url, Clock& clock, ReplyLimits limits);

// The egress address in an IP-echo answer: status 200, strict UTF-8, trimmed,
// 1 to 45 characters; anything else gives nullopt.
std::optional<std::string> egressFromAnswer(const HttpAnswer& answer);

}  // namespace qx
