#include "sim/testserver/HttpFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qx::sim {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

bool sendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Host name without the port (and without IPv6 brackets).
std::string hostOnly(std::string hp) {
    hp = lower(trim(hp));
    if (!hp.empty() && hp[0] == '[') {
        const auto close = hp.find(']');
        return close == std::string::npos ? hp : hp.substr(1, close - 1);
    }
    const auto colon = hp.rfind(':');
    return colon == std::string::npos ? hp : hp.substr(0, colon);
}

}  // namespace

FixtureReply FixtureReply::text(int status, std::string body, std::string type) {
    FixtureReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.push_back({"Content-Type", std::move(type)});
    return r;
}

FixtureReply FixtureReply::bytes(std::string body, std::string type) { return text(200, std::move(body), std::move(type)); }

FixtureReply FixtureReply::generated(std::int64_t size) {
    FixtureReply r;
    r.generatedBytes = size;
    r.headers.push_back({"Content-Type", "application/octet-stream"});
    return r;
}

HttpFixture::HttpFixture() = default;

HttpFixture::~HttpFixture() { stop(); }

bool HttpFixture::start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) return false;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 128) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpFixture::stop() {
    if (listenFd_ < 0) return;
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> l(mu_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    stopCv_.notify_all();
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> l(mu_);
        workers.swap(workers_);
    }
    for (auto& t : workers)
        if (t.joinable()) t.join();
    ::close(listenFd_);
    listenFd_ = -1;
}

std::string HttpFixture::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpFixture::route(const std::string& host, const std::string& path, Handler h) {
    std::lock_guard<std::mutex> l(mu_);
    routes_.push_back({{lower(host), path}, std::move(h)});
}

void HttpFixture::serveFile(const std::string& host, const std::string& path, const std::string& file,
                            const std::string& type) {
    route(host, path, [file, type](const FixtureRequest&) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return FixtureReply::text(404, "no such file");
        std::ostringstream ss;
        ss << in.rdbuf();
        return FixtureReply::bytes(ss.str(), type);
    });
}

std::vector<FixtureRequest> HttpFixture::requests() const {
    std::lock_guard<std::mutex> l(mu_);
    return log_;
}

std::vector<FixtureRequest> HttpFixture::requestsTo(const std::string& path) const {
    std::vector<FixtureRequest> out;
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

void HttpFixture::clearLog() {
    std::lock_guard<std::mutex> l(mu_);
    log_.clear();
    maxInFlight_ = inFlight_.load();
}

HttpFixture::Handler HttpFixture::find(const FixtureRequest& req) const {
    std::lock_guard<std::mutex> l(mu_);
    for (const auto& [key, h] : routes_)
        if (key.second == req.path && (key.first.empty() || key.first == req.host)) return h;
    return {};
}

void HttpFixture::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++accepted_;
        std::lock_guard<std::mutex> l(mu_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        openFds_.insert(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpFixture::serve(int fd) {
    std::string buf;
    char chunk[16384];
    bool keep = true;
    while (keep && !stopping_) {
        std::size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                keep = false;
                break;
            }
            buf.append(chunk, static_cast<std::size_t>(n));
        }
        if (!keep) break;
        FixtureRequest req;
        std::istringstream head(buf.substr(0, end));
        buf.erase(0, end + 4);
        std::string line;
        std::getline(head, line);
        std::istringstream first(trim(line));
        std::string version;
        first >> req.method >> req.target >> version;
        while (std::getline(head, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            req.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
        }
        std::string pathQuery = req.target;
        if (req.target.rfind("http://", 0) == 0) {
            req.proxied = true;
            const auto slash = req.target.find('/', 7);
            req.host = hostOnly(req.target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7));
            pathQuery = slash == std::string::npos ? "/" : req.target.substr(slash);
        } else {
            req.host = hostOnly(req.header("host"));
        }
        const auto q = pathQuery.find('?');
        req.path = pathQuery.substr(0, q);
        req.query = q == std::string::npos ? "" : pathQuery.substr(q);
        const std::string lenText = req.header("content-length");
        const std::size_t bodyLen = lenText.empty() ? 0 : std::stoul(lenText);
        while (buf.size() < bodyLen) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buf.append(chunk, static_cast<std::size_t>(n));
        }
        buf.erase(0, std::min(bodyLen, buf.size()));
        {
            std::lock_guard<std::mutex> l(mu_);
            log_.push_back(req);
        }
        const int now = ++inFlight_;
        int seen = maxInFlight_.load();
        while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
        }
        keep = answer(fd, req) && lower(req.header("connection")) != "close";
        --inFlight_;
    }
    {
        std::lock_guard<std::mutex> l(mu_);
        openFds_.erase(fd);
    }
    ::close(fd);
}

bool HttpFixture::answer(int fd, const FixtureRequest& req) {
    const Handler h = find(req);
    const FixtureReply r = h ? h(req) : FixtureReply::text(404, "not found");
    auto wait = [this](std::int64_t ms) {
        std::unique_lock<std::mutex> l(mu_);
        stopCv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
        return !stopping_;
    };
    if (r.delayMs > 0 && !wait(r.delayMs)) return false;
    if (r.reset) {
        struct linger lg {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        return false;
    }
    const std::int64_t size = r.generatedBytes >= 0 ? r.generatedBytes : static_cast<std::int64_t>(r.body.size());
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) + "\r\n";
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    if (!r.noLength) out += "Content-Length: " + std::to_string(size) + "\r\n";
    out += r.noLength ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (req.method == "HEAD") return sendAll(fd, out.data(), out.size()) && !r.noLength;
    if (!sendAll(fd, out.data(), out.size())) return false;

    // The body in slices, so that throttling and stalling fall on exact offsets.
    static const std::string pattern = [] {
        std::string p(1 << 20, '\0');
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = generatedByte(static_cast<std::int64_t>(i));
        return p;
    }();
    const std::int64_t slice = r.bytesPerSecond > 0 ? std::max<std::int64_t>(1, r.bytesPerSecond / 20) : 1 << 20;
    std::int64_t sent = 0;
    while (sent < size) {
        if (r.stallAfter >= 0 && sent >= r.stallAfter) {
            // Hold the connection until the client gives up or the fixture stops.
            pollfd p{fd, POLLIN, 0};
            while (!stopping_) {
                if (::poll(&p, 1, 50) > 0) {
                    char c;
                    if (::recv(fd, &c, 1, MSG_PEEK) <= 0) break;
                }
            }
            return false;
        }
        if (r.dropAfter >= 0 && sent >= r.dropAfter) return false;  // the connection closes mid-body
        std::int64_t n = std::min(slice, size - sent);
        if (r.stallAfter >= 0) n = std::min(n, r.stallAfter - sent);
        if (r.dropAfter >= 0) n = std::min(n, r.dropAfter - sent);
        const char* data;
        if (r.generatedBytes >= 0) {
            // Generated bytes repeat every 26: start the pattern at the same phase.
            const std::int64_t off = sent % 26;
            n = std::min<std::int64_t>(n, static_cast<std::int64_t>(pattern.size()) - off);
            data = pattern.data() + off;
        } else {
            data = r.body.data() + sent;
        }
        if (!sendAll(fd, data, static_cast<std::size_t>(n))) return false;
        sent += n;
        if (r.bytesPerSecond > 0 && !wait(std::max<std::int64_t>(1, n * 1000 / r.bytesPerSecond))) return false;
    }
    return !r.noLength;
}

}  // namespace qx::sim
