#pragma once
// The two kinds of request the self-updater makes, behind a seam so tests
// answer them without a network: a small GET, and a download streamed to a file.
#include "base/async/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qx {

class Clock;

struct UpdateAnswer {
    bool ok = false;  // an HTTP answer arrived in time (any status)
    int status = 0;
    std::string body;
};

struct DownloadResult {
    int status = 0;               // the answer's HTTP status
    std::int64_t received = 0;    // body bytes written
    std::int64_t length = -1;     // the length the answer announced, -1 when it gave none
};

class UpdateHttp {
public:
    virtual ~UpdateHttp() = default;
    // GET with totalMs for the whole request; never raises.
    virtual Task<UpdateAnswer> get(std::string url, std::int64_t totalMs) = 0;
    // Streams the body into path (replacing it). beginMs bounds the wait for the
    // response to begin; then no more than maxBytes are taken (the download
    // stops as soon as it passes them) and a body that sends nothing for idleMs
    // ends. Redirects are followed to any https address, never to another
    // scheme. progress(received / length) after every piece when the length is
    // known. Raises std::runtime_error on a time-out before the answer
    // ("timeout"), a network error, a body that breaks off or stalls included
    // ("connection"), a body larger than maxBytes or a redirect away from https
    // ("refused"), or a file error ("filesystem"); an HTTP error status is an answer.
    virtual Task<DownloadResult> download(std::string url, std::string path, std::int64_t beginMs,
                                          std::int64_t maxBytes, std::int64_t idleMs,
                                          std::function<void(double)> progress) = 0;
};

// Over QNetworkAccessManager with the application's TLS configuration.
std::unique_ptr<UpdateHttp> qtUpdateHttp(Clock& clock);

}  // namespace qx
