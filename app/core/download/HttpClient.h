#pragma once
// The HTTP client of the downloads: a GET whose whole answer is held (with a
// deadline and a size cap), a GET whose body streams into a file (the same
// bounds, a fixed read buffer), or a GET read as a stream into a sink. Redirects of
// a GET with page headers are followed here, so a Cookie never follows a
// redirect to another host; only http and https are ever requested.
#include "base/async/Clock.h"
#include "base/async/Task.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qx {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
    bool answered = false;  // an HTTP answer came in time (any status)
    int status = 0;
    QByteArray body;
    std::string error;  // why not answered
};

struct HttpFileResult {
    bool answered = false;  // an HTTP answer came in time (any status)
    int status = 0;
    std::int64_t bytes = 0;  // the body written to the file (a 200 answer only)
    std::int64_t received = 0;  // body bytes taken in, whatever became of them (an aborted answer too)
    std::string error;       // why not answered
};

struct HttpHead {
    bool answered = false;
    int status = 0;
    std::int64_t contentLength = -1;  // -1: the answer gave none
    std::string error;
};

struct StreamEnd {
    bool ok = false;
    std::string error;
};

// An absolute http or https URL with a host.
bool isWebUrl(const QUrl& url);
bool isWebUrl(const std::string& url);

namespace detail {
struct HttpCore;
}

class HttpStream {
public:
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Completes when the answer's status is in, or the request failed.
    Task<HttpHead> head();
    // From now on the body goes to sink (what already arrived first); completes at
    // the end of the body or at its first error. A sink that answers false ends
    // the stream with an error.
    Task<StreamEnd> read(std::function<bool(const char* data, std::int64_t size)> sink);
    // Drops the request; head() and read() complete with an error.
    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    friend class HttpClient;
    struct State;
    explicit HttpStream(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
    bool cancelled_ = false;
};

class HttpClient {
public:
    explicit HttpClient(Clock& clock);
    ~HttpClient();  // ends every request still under way
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // timeoutMs bounds the whole request, redirects included; a body larger than
    // maxBytes is dropped (not answered). Never throws.
    // A URL given as text is read strictly; a QUrl goes as it is (its encoding
    // kept: "%20" is never turned into a blank on the way).
    Task<HttpResult> get(std::string url, HttpHeaders headers, std::int64_t timeoutMs, std::int64_t maxBytes);
    Task<HttpResult> get(QUrl url, HttpHeaders headers, std::int64_t timeoutMs, std::int64_t maxBytes);
    // As get, but the body of a 200 answer streams into the file at path (made or
    // replaced); the body of any other status is not read. The file exists
    // afterwards only for an answered 200 whose whole body was written.
    Task<HttpFileResult> getToFile(std::string url, HttpHeaders headers, std::int64_t timeoutMs,
                                   std::int64_t maxBytes, std::string path);
    Task<HttpFileResult> getToFile(QUrl url, HttpHeaders headers, std::int64_t timeoutMs, std::int64_t maxBytes,
                                   std::string path);
    // The request starts at once; no time limit unless timeoutMs > 0.
    std::shared_ptr<HttpStream> stream(std::string url, std::int64_t timeoutMs = 0);
    // Ends what is under way; later requests fail at once.
    void close();

private:
    Clock& clock_;
    std::shared_ptr<detail::HttpCore> core_;
};

}  // namespace qx
