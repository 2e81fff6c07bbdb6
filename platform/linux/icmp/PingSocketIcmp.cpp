// The blocking ICMP echo behind icmpPingMs over POSIX: an ICMP datagram socket,
// when the system lets this process open one.
#include "app/core/game/LatencyProbes.h"
#include "platform/win/icmp/IcmpEcho.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx::detail {

namespace {

// IcmpSendEcho's contract over a Linux ping socket: 1 and a reply in the Windows
// layout when an echo reply came back in time, else 0.
class PingSocketSender final : public win::IcmpSender {
public:
    explicit PingSocketSender(int fd) : fd_(fd) {}

    std::uint32_t send(std::uint32_t destination, const std::uint8_t* request, std::uint16_t requestSize,
                       std::uint8_t* reply, std::uint32_t replySize, std::uint32_t timeoutMs) override {
        std::uint8_t packet[sizeof(icmphdr) + 64] = {};
        if (requestSize > 64 || replySize < 12) return 0;
        auto* hdr = reinterpret_cast<icmphdr*>(packet);
        hdr->type = ICMP_ECHO;
        hdr->un.echo.sequence = htons(++seq_);
        std::memcpy(packet + sizeof(icmphdr), request, requestSize);
        const std::size_t len = sizeof(icmphdr) + requestSize;
        hdr->checksum = checksum(packet, len);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;  // already in network order, like IPAddr
        const auto start = std::chrono::steady_clock::now();
        if (sendto(fd_, packet, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return 0;

        const auto deadline = start + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return 0;
            pollfd p{fd_, POLLIN, 0};
            const int pr = poll(&p, 1, static_cast<int>(left.count()));
            if (pr < 0 && errno == EINTR) continue;
            if (pr <= 0) return 0;
            std::uint8_t in[256];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < static_cast<ssize_t>(sizeof(icmphdr))) continue;
            const auto* r = reinterpret_cast<const icmphdr*>(in);
            if (r->type != ICMP_ECHOREPLY || r->un.echo.sequence != hdr->un.echo.sequence ||
                from.sin_addr.s_addr != destination)
                continue;
            const auto rtt = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            std::memset(reply, 0, replySize);
            writeLe32(reply + 4, 0);
            writeLe32(reply + 8, static_cast<std::uint32_t>(rtt.count()));
            return 1;
        }
    }

private:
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
    std::uint16_t seq_ = 0;
};

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

LatencyMs _icmpBlocking(const std::string& ipv4, int count, bool boSom, const std::function<std::int64_t()>& monotonicMs) {
    Fd sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)};
    if (sock.fd < 0) return std::nullopt;  // like a handle that cannot be made
    const std::int64_t start = monotonicMs();
    const std::uint32_t destination = win::ipv4ToIpAddr(ipv4);
    PingSocketSender sender(sock.fd);
    return win::icmpEchoLoop(sender, destination, count, boSom, [&] { return monotonicMs() - start; });
}

}  // namespace qx::detail
