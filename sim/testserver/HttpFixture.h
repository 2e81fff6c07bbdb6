#pragma once
// A plain HTTP/1.1 server on 127.0.0.1 for download tests, serving on its own
// threads so that a client's event loop never waits on it. It answers routes by
// path, optionally per host name: a request in absolute form ("GET http://cdn.test/x")
// arrives when the client uses the fixture as its HTTP proxy, which is how one
// loopback port plays several hosts. Replies can be delayed, throttled, stalled,
// reset, carry any header (Set-Cookie, ...) and stream generated bodies that are
// never held whole. It records every request and counts requests in flight.
//
// Handlers run on the fixture's connection threads: they must only read shared
// data or use atomics (the request log and counters are already safe).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qx::sim {

struct FixtureRequest {
    std::string method;
    std::string target;  // as sent: absolute form when proxied
    std::string host;    // lower case, without the port
    std::string path;    // without the query
    std::string query;   // from "?" on, or empty
    std::map<std::string, std::string> headers;  // names in lower case
    bool proxied = false;
    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct FixtureReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::int64_t generatedBytes = -1;  // >= 0: a generated body of this size instead of body
    bool noLength = false;             // no Content-Length: the body ends when the connection closes
    int delayMs = 0;                   // before the status line
    std::int64_t stallAfter = -1;      // >= 0: stop after this many body bytes and hold the connection
    std::int64_t dropAfter = -1;       // >= 0: close the connection after this many body bytes
    std::int64_t bytesPerSecond = 0;   // > 0: throttle the body
    bool reset = false;                // close the connection without an answer

    static FixtureReply text(int status, std::string body, std::string type = "text/plain");
    static FixtureReply bytes(std::string body, std::string type = "application/octet-stream");
    static FixtureReply generated(std::int64_t size);
};

class HttpFixture {
public:
    using Handler = std::function<FixtureReply(const FixtureRequest&)>;

    HttpFixture();
    ~HttpFixture();  // stops and joins every thread
    HttpFixture(const HttpFixture&) = delete;
    HttpFixture& operator=(const HttpFixture&) = delete;

    bool start();  // 127.0.0.1, ephemeral port
    void stop();
    int port() const { return port_; }
    std::string base() const;  // "http://127.0.0.1:<port>"

    // Routes for any host, or for one host name (without port). Add routes before
    // requests come in. Unrouted requests answer 404.
    void route(const std::string& path, Handler h) { route("", path, std::move(h)); }
    void route(const std::string& host, const std::string& path, Handler h);
    // Serves a file's bytes under path (read at every request).
    void serveFile(const std::string& host, const std::string& path, const std::string& file,
                   const std::string& type = "application/octet-stream");

    std::vector<FixtureRequest> requests() const;
    std::vector<FixtureRequest> requestsTo(const std::string& path) const;
    int maxInFlight() const { return maxInFlight_.load(); }
    int inFlight() const { return inFlight_.load(); }
    int accepted() const { return accepted_.load(); }
    void clearLog();

    // The byte at offset i of every generated body.
    static char generatedByte(std::int64_t i) { return static_cast<char>('a' + (i % 26)); }

private:
    void acceptLoop();
    void serve(int fd);
    bool answer(int fd, const FixtureRequest& req);
    Handler find(const FixtureRequest& req) const;

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mu_;
    std::condition_variable stopCv_;
    std::vector<std::thread> workers_;
    std::set<int> openFds_;
    std::vector<FixtureRequest> log_;
    std::vector<std::pair<std::pair<std::string, std::string>, Handler>> routes_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
    std::atomic<int> accepted_{0};
};

}  // namespace qx::sim
