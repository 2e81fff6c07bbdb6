#pragma once
// The two kinds of request the self-updater makes, behind a seam so tests
// answer them without a network: a small GET, and a download streamed to a file.
#include "app/core/async/Task.h"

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

class UpdateHttp {
public:
    virtual ~UpdateHttp() = default;
    // GET with totalMs for the whole request; never raises.
    virtual Task<UpdateAnswer> get(std::string url, std::int64_t totalMs) = 0;
    // Streams the body into path (replacing it). beginMs bounds the wait for the
    // response to begin, the body has no limit. progress(received / length) after
    // every piece when the length is known. Raises std::runtime_error on a
    // time-out ("timeout"), a network error or a file error ("filesystem").
    virtual Task<void> download(std::string url, std::string path, std::int64_t beginMs,
                                std::function<void(double)> progress) = 0;
};

// Over QNetworkAccessManager with the application's TLS configuration.
std::unique_ptr<UpdateHttp> qtUpdateHttp(Clock& clock);

}  // namespace qx
