/*
 * Turns the http inbound of an engine document into a small authenticating HTTP proxy on loopback.
 * proxyInboundOf pulls the port, the user and the routed domains out of the JSON; serveProxy binds
 * that port and starts a detached accept thread, which gives each connection its own detached
 * thread running handle. There a request head is read, its credentials are judged and logged, and
 * the answer is a 407, a tunnel through relay or a bare status. The connection threads share one
 * Server, of which they only read the settings and lock the log. On Windows serveProxy returns
 * true without opening a socket.
 */
#include "FakeProxy.h"
#include "base/text/AsciiCase.h"
#include "JsonText.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qx::fake {

namespace {

// Marked maybe_unused because its callers are in the POSIX branch below. Only spaces and tabs are
// stripped, not line ends.
[[maybe_unused]] std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    // All-blank text must leave here: substr with b at npos would throw.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A code without an entry still gives a well-formed status line: a probeStatus of 500 is sent as
// "HTTP/1.1 500 Status".
[[maybe_unused]] const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 302: return "Found";
        case 403: return "Forbidden";
        case 407: return "Proxy Authentication Required";
        case 502: return "Bad Gateway";
        default: return "Status";
    }
}

}  // namespace

// Each group of four characters carries 24 bits, six per character, cut into three bytes less one
// per '='. "TWE=" gives 19, 22, 4, 0, so n is 0x4D6100 and the output is 0x4D 0x61, "Ma". Empty
// text decodes to an empty string, not to nullopt.
std::optional<std::string> base64Decode(const std::string& text) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group. Once one '=' is seen
            // the pad test below refuses anything but another '=', so "TQ=A" fails.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad || (v[k] = val(c)) < 0) {
                return std::nullopt;
            }
        }
        const unsigned n = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                           (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

namespace {

using Json = nlohmann::json;

// The engine reads a document loosely: a member of anything but an object, a
// list that is not an array and text that is not a string are all absent.
const Json* member(const Json& v, const char* key) {
    if (!v.is_object()) return nullptr;
    const auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

// Returns a reference in both cases, so callers can loop without a null check. It points into the
// document, which must outlive its use, or to the shared empty list.
const Json::array_t& itemsOf(const Json* v) {
    static const Json::array_t none;
    return v && v->is_array() ? v->get_ref<const Json::array_t&>() : none;
}

std::string textOf(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }
std::string textOf(const Json& v, const char* key) { return textOf(member(v, key)); }

// A port given as any number is taken by its whole part.
std::optional<int> portOf(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    // Written as a negated range so that NaN is refused too. 65535.9 passes and becomes 65535,
    // while 0.5 is refused.
    if (!(d >= 1 && d < 65536)) return std::nullopt;
    return static_cast<int>(d);
}

}  // namespace

// Every failure writes to *why without a null check, so the caller must pass a valid pointer; on
// success *why is left as it was.
std::optional<ProxyInbound> proxyInboundOf(const Json& doc, std::string* why) {
    const Json* http = nullptr;
    // The loop does not stop at a match, so with several http inbounds the last one is used.
    for (const auto& in : itemsOf(member(doc, "inbounds")))
        if (textOf(in, "type") == "http") http = &in;
    if (!http) {
        *why = "no http inbound";
        return std::nullopt;
    }
    if (textOf(*http, "listen") != "127.0.0.1") {
        *why = "http inbound does not listen on 127.0.0.1";
        return std::nullopt;
    }
    ProxyInbound p;
    const auto port = portOf(member(*http, "listen_port"));
    if (!port) {
        *why = "http inbound without a usable listen_port";
        return std::nullopt;
    }
    p.port = *port;
    const auto& users = itemsOf(member(*http, "users"));
    // A missing users member, or one that is not an array, counts as zero users and fails here. A
    // username or password that is not a string does not fail; it is kept as empty text.
    if (users.size() != 1) {
        *why = "http inbound without exactly one user";
        return std::nullopt;
    }
    p.user = textOf(users[0], "username");
    p.password = textOf(users[0], "password");
    const std::string tag = textOf(*http, "tag");
    // Only rules that list this inbound's tag and go out by "wg-out" add domains. Without such a
    // rule the list stays empty, and handle then answers 403 to every request with good
    // credentials. Names are lowered because hostOf lowers the requested host and the two are
    // compared exactly.
    if (const Json* route = member(doc, "route"))
        for (const auto& r : itemsOf(member(*route, "rules"))) {
            const Json* inb = member(r, "inbound");
            const Json* dom = member(r, "domain");
            if (!inb || !dom || textOf(r, "outbound") != "wg-out") continue;
            bool mine = false;
            // Both "inbound" and "domain" must be arrays to count; a plain string there is treated
            // as an empty list.
            for (const auto& i : itemsOf(inb)) mine = mine || textOf(&i) == tag;
            if (mine)
                for (const auto& d : itemsOf(dom)) p.domains.push_back(ascii::lower(textOf(&d)));
        }
    return p;
}

#ifdef _WIN32

// Here true comes with text in *why, so callers must go by the return value and not by *why being
// empty.
bool serveProxy(const ProxyInbound&, const ProxyBehaviour&, const std::filesystem::path&, std::string* why) {
    *why = "the local proxy is not served on Windows";
    return true;
}

#else

namespace {

constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr int kIdleMs = 30'000;

// One is made per serveProxy call and never deleted, which is why detached threads can hold a bare
// pointer to it.
struct Server {
    ProxyInbound inbound;
    ProxyBehaviour behaviour;
    std::filesystem::path control;
    std::mutex logMutex;
};

// send may take only part of the data, so the rest is offered again until all is gone.
// MSG_NOSIGNAL turns a write to a closed peer into an error; the default SIGPIPE would end the
// whole process.
bool sendAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// A hangup or socket error also counts as readable, and the recv that follows reports it. False
// means kIdleMs passed in silence or poll itself failed.
bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kIdleMs) > 0;
}

// Reads one request head; leftover bytes stay in `buffer`.
bool readHead(int fd, std::string& buffer, std::string& head) {
    for (;;) {
        // The head is cut before the blank line, so its last header has no line end. What follows
        // is the next request or, after CONNECT, the first tunnel bytes, so it must not be
        // dropped.
        if (const auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
            head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            return true;
        }
        // The limit is tested before each read, so the buffer can pass it by at most one chunk.
        if (buffer.size() > kHeadLimit || !waitReadable(fd)) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The line is built before the lock is taken, which keeps the lock short. Closing the file each
// time flushes the line, so a reader sees it at once. If the file cannot be opened, the entry is
// dropped and the request goes on.
void log(Server& s, const std::string& method, const std::string& target, const std::string& auth) {
    const std::string line = "{\"method\":" + jsonString(method) + ",\"target\":" + jsonString(target) +
                             ",\"auth\":" + jsonString(auth) + "}\n";
    std::lock_guard<std::mutex> lock(s.logMutex);
    if (FILE* f = std::fopen((s.control / "proxy.jsonl").string().c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

// extra must be whole header lines, each with its own CRLF. The zero Content-Length tells the
// client that the answer is complete, so the connection can carry another request.
std::string status(int code, const std::string& extra = {}) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason(code) + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// The caller owns the returned descriptor and must close it; -1 means there is nothing to close.
int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes both ways until either side ends, fails or both are silent for kIdleMs. pending
// goes out first because those bytes were read together with the CONNECT head and would otherwise
// be lost or arrive late. Neither socket is closed here.
void relay(int a, int b, const std::string& pending) {
    if (!pending.empty() && !sendAll(b, pending)) return;
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char chunk[16384];
    for (;;) {
        if (::poll(p, 2, kIdleMs) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
            // p[1 - i] is the opposite side. n is tested first, so a negative result never becomes
            // a huge length.
            if (n <= 0 || !sendAll(p[1 - i].fd, std::string(chunk, static_cast<std::size_t>(n)))) return;
        }
    }
}

// Cuts at the last colon: "Example.com:443" gives "example.com".
std::string hostOf(const std::string& hostPort) {
    const auto colon = hostPort.rfind(':');
    return ascii::lower(colon == std::string::npos ? hostPort : hostPort.substr(0, colon));
}

// Owns fd and closes it on leaving the loop. A 407 or a plain answer keeps the connection for the
// next request; a CONNECT, a malformed request line or a failed send ends it.
void handle(Server* s, int fd) {
    std::string buffer;
    std::string head;
    while (readHead(fd, buffer, head)) {
        const auto lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto sp1 = requestLine.find(' ');
        const auto sp2 = requestLine.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) break;
        const std::string method = requestLine.substr(0, sp1);
        const std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);

        std::string auth = "none";
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            auto e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            const std::string h = head.substr(pos, e - pos);
            // After the last header this lands past the end of head, which the loop condition
            // takes as done.
            pos = e + 2;
            const auto colon = h.find(':');
            if (colon == std::string::npos || ascii::lower(trim(h.substr(0, colon))) != "proxy-authorization") continue;
            const std::string value = trim(h.substr(colon + 1));
            // Any such header counts as "bad" until proved right, and with several the last one
            // decides. For user "u" and password "p" the accepted value is "Basic dTpw", since
            // dTpw decodes to "u:p".
            auth = "bad";
            if (ascii::lower(value.substr(0, 6)) == "basic ") {
                const auto decoded = base64Decode(trim(value.substr(6)));
                if (decoded && *decoded == s->inbound.user + ":" + s->inbound.password) auth = "ok";
            }
        }
        // Logged before the answer, so refused requests appear too, as "none" or "bad".
        log(*s, method, target, auth);
        if (auth != "ok") {
            if (!sendAll(fd, status(407, "Proxy-Authenticate: Basic realm=\"" + s->behaviour.realm + "\"\r\n"))) break;
            continue;
        }

        if (method == "CONNECT") {
            bool routed = false;
            for (const auto& d : s->inbound.domains) routed = routed || d == hostOf(target);
            const auto colon = target.rfind(':');
            int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
            if (s->behaviour.upstreamPort > 0) port = s->behaviour.upstreamPort;
            const int up = routed && port > 0 ? connectLoopback(port) : -1;
            if (up < 0) {
                // 403 means that no rule routes the host, 502 that it is routed but the upstream
                // could not be reached.
                sendAll(fd, status(routed ? 502 : 403));
                break;
            }
            if (sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) relay(fd, up, buffer);
            ::close(up);
            break;
        }
        // A request in absolute form ("GET http://host/path HTTP/1.1").
        std::string host = target;
        if (const auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
        host = host.substr(0, host.find('/'));
        bool routed = false;
        for (const auto& d : s->inbound.domains) routed = routed || d == hostOf(host);
        if (!sendAll(fd, status(routed ? s->behaviour.probeStatus : 403))) break;
    }
    ::close(fd);
}

}  // namespace

// Binding and listening happen before the return, so a port in use is reported to the caller; only
// accepting runs in the background.
bool serveProxy(const ProxyInbound& inbound, const ProxyBehaviour& behaviour, const std::filesystem::path& control,
                std::string* why) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    // Lets a restarted process bind the port while connections of the previous one are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(inbound.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // *why is filled before close, because close may change errno.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        *why = "listen tcp 127.0.0.1:" + std::to_string(inbound.port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Lives as long as the process: the engine ends by exiting.
    auto* s = new Server{inbound, behaviour, control, {}};
    std::thread([s, fd] {
        for (;;) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) {
                // Without the pause a lasting accept failure, such as running out of descriptors,
                // would spin this thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::thread(handle, s, c).detach();
        }
    }).detach();
    return true;
}

#endif

}  // namespace qx::fake
