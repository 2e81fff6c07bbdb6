#include "platform/win/icmp/IcmpEcho.h"

#include <stdexcept>
#include <vector>

namespace qx::win {

namespace {
std::uint32_t readLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
}  // namespace

std::optional<IcmpReply> parseIcmpReply(const std::uint8_t* buffer, std::size_t size) {
    if (!buffer || size < 12) return std::nullopt;
    return IcmpReply{readLe32(buffer + 4), readLe32(buffer + 8)};
}

std::uint32_t ipv4ToIpAddr(const std::string& text) {
    std::vector<std::uint32_t> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) throw std::invalid_argument("not an IPv4 address: " + text);
        std::uint32_t v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') throw std::invalid_argument("not an IPv4 address: " + text);
            v = v * 10 + static_cast<std::uint32_t>(c - '0');
            // A part above 255 would spill into the next byte.
            if (v > 255) throw std::invalid_argument("not an IPv4 address: " + text);
        }
        parts.push_back(v);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() < 4) throw std::invalid_argument("not an IPv4 address: " + text);
    return parts[0] | (parts[1] << 8) | (parts[2] << 16) | (parts[3] << 24);
}

std::optional<double> icmpEchoLoop(IcmpSender& sender, std::uint32_t destination, int count, bool giveUpEarly,
                                   const std::function<std::int64_t()>& elapsedMs) {
    std::uint8_t request[kIcmpRequestSize] = {};
    std::uint8_t reply[kIcmpReplySize] = {};
    std::optional<double> best;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t n = sender.send(destination, request, static_cast<std::uint16_t>(kIcmpRequestSize), reply,
                                            static_cast<std::uint32_t>(kIcmpReplySize), kIcmpEchoTimeoutMs);
        if (n > 0) {
            const auto r = parseIcmpReply(reply, sizeof reply);
            if (r && r->status == 0) {
                const double ms = r->roundTripMs;
                if (!best || ms < *best) best = ms;
                continue;
            }
        }
        if (giveUpEarly && !best && elapsedMs() >= kIcmpEchoTimeoutMs) break;
    }
    return best;
}

}  // namespace qx::win
