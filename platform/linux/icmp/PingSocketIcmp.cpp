// The blocking ICMP echo behind icmpPingMs over POSIX: an ICMP datagram socket
// when the system's ping group range lets this process open one, else a raw
// ICMP socket when it may open that (root, or CAP_NET_RAW). A measurement that
// stays missing says why in a diagnostic line.
#include "platform/ports/IcmpBlocking.h"
#include "base/log/DebugLog.h"
#include "platform/linux/icmp/IcmpSocket.h"
#include "platform/win/icmp/IcmpEcho.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx::detail {

std::string icmpNoSocketReason(int pingErrno, int rawErrno, const std::string& pingGroupRange) {
    std::string range = pingGroupRange;
    while (!range.empty() && (range.back() == '\n' || range.back() == ' ')) range.pop_back();
    for (char& c : range)
        if (c == '\t') c = ' ';
    std::string out = "no ICMP socket: ping socket refused (" + std::string(std::strerror(pingErrno));
    if (!range.empty()) out += "; net.ipv4.ping_group_range is \"" + range + "\"";
    out += "), raw socket refused (" + std::string(std::strerror(rawErrno)) + "; it needs root or CAP_NET_RAW)";
    return out;
}

std::string icmpMissingLine(const std::string& ipv4, const std::string& reason) {
    return "QXNOI icmp " + ipv4 + ": no measurement, " + reason;
}

namespace {

std::uint16_t nextIdentifier() {
    // Raw sockets see every echo reply of the host: each echo of this process carries its own identifier.
    static std::atomic<std::uint32_t> next{static_cast<std::uint32_t>(::getpid()) * 2654435761u};
    return static_cast<std::uint16_t>(next.fetch_add(1) & 0xFFFF);
}

// IcmpSendEcho's contract over a Linux ICMP socket: 1 and a reply in the Windows
// layout when an echo reply came back in time, else 0 (and problem() says why).
class IcmpSocketSender final : public win::IcmpSender {
public:
    IcmpSocketSender(int fd, bool raw) : fd_(fd), raw_(raw), id_(nextIdentifier()) {}

    const std::string& problem() const { return problem_; }

    std::uint32_t send(std::uint32_t destination, const std::uint8_t* request, std::uint16_t requestSize,
                       std::uint8_t* reply, std::uint32_t replySize, std::uint32_t timeoutMs) override {
        std::uint8_t packet[sizeof(icmphdr) + 64] = {};
        if (requestSize > 64 || replySize < 12) return 0;
        auto* hdr = reinterpret_cast<icmphdr*>(packet);
        hdr->type = ICMP_ECHO;
        hdr->un.echo.id = htons(id_);  // a ping socket puts its own in
        hdr->un.echo.sequence = htons(++seq_);
        std::memcpy(packet + sizeof(icmphdr), request, requestSize);
        const std::size_t len = sizeof(icmphdr) + requestSize;
        hdr->checksum = checksum(packet, len);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;  // already in network order, like IPAddr
        const auto start = std::chrono::steady_clock::now();
        if (sendto(fd_, packet, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
            problem_ = "sending failed (" + std::string(std::strerror(errno)) + ")";
            return 0;
        }

        const auto deadline = start + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return noReply(timeoutMs);
            pollfd p{fd_, POLLIN, 0};
            const int pr = poll(&p, 1, static_cast<int>(left.count()));
            if (pr < 0 && errno == EINTR) continue;
            if (pr <= 0) return noReply(timeoutMs);
            std::uint8_t in[512];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0) continue;
            // A raw socket hands over the IP header too.
            std::size_t at = 0;
            if (raw_) {
                at = static_cast<std::size_t>(in[0] & 0x0F) * 4;
                if (at < 20) continue;
            }
            if (static_cast<std::size_t>(n) < at + sizeof(icmphdr)) continue;
            icmphdr r;
            std::memcpy(&r, in + at, sizeof r);
            if (r.type != ICMP_ECHOREPLY || r.un.echo.sequence != hdr->un.echo.sequence ||
                from.sin_addr.s_addr != destination)
                continue;
            if (raw_ && r.un.echo.id != hdr->un.echo.id) continue;  // another echo's reply
            const auto rtt = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            std::memset(reply, 0, replySize);
            writeLe32(reply + 4, 0);
            writeLe32(reply + 8, static_cast<std::uint32_t>(rtt.count()));
            return 1;
        }
    }

private:
    std::uint32_t noReply(std::uint32_t timeoutMs) {
        problem_ = "no echo reply within " + std::to_string(timeoutMs) + " ms";
        return 0;
    }
    static std::uint16_t checksum(const std::uint8_t* p, std::size_t n) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i + 1 < n; i += 2) sum += (std::uint32_t(p[i]) << 8) | p[i + 1];
        if (n & 1) sum += std::uint32_t(p[n - 1]) << 8;
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        return htons(static_cast<std::uint16_t>(~sum));
    }
    static void writeLe32(std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    int fd_;
    bool raw_;
    std::uint16_t id_;
    std::uint16_t seq_ = 0;
    std::string problem_ = "no echo sent";
};

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string pingGroupRange() {
    std::ifstream in("/proc/sys/net/ipv4/ping_group_range");
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

LatencyMs _icmpBlocking(const std::string& ipv4, int count, bool boSom, const std::function<std::int64_t()>& monotonicMs) {
    bool raw = false;
    Fd sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)};
    if (sock.fd < 0) {
        const int pingErr = errno;
        sock.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (sock.fd < 0) {
            // Like a handle that cannot be made: none, before the address is read.
            debugLine(icmpMissingLine(ipv4, icmpNoSocketReason(pingErr, errno, pingGroupRange())));
            return std::nullopt;
        }
        raw = true;
    }
    const std::int64_t start = monotonicMs();
    const std::uint32_t destination = win::ipv4ToIpAddr(ipv4);
    IcmpSocketSender sender(sock.fd, raw);
    LatencyMs best = win::icmpEchoLoop(sender, destination, count, boSom, [&] { return monotonicMs() - start; });
    if (!best) debugLine(icmpMissingLine(ipv4, sender.problem()));
    return best;
}

}  // namespace qx::detail
