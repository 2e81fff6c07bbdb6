#include "app/core/tunnel/VlessLink.h"

#include "base/text/AsciiCase.h"

#include <map>
#include <string_view>

namespace qx {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded decoding: '+' is a blank; a '%' not
// followed by two hex digits stays as it is.
std::string formDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Percent-decoding of a host; a broken escape makes the link unparsable.
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return std::nullopt;
        out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
        i += 2;
    }
    return out;
}

// First occurrence of each name wins, as URLSearchParams.get does.
std::map<std::string, std::string> queryParameters(std::string_view q) {
    std::map<std::string, std::string> out;
    while (!q.empty()) {
        const auto amp = q.find('&');
        const auto part = q.substr(0, amp);
        if (!part.empty()) {
            const auto eq = part.find('=');
            std::string key = formDecode(part.substr(0, eq));
            std::string value = eq == std::string_view::npos ? std::string() : formDecode(part.substr(eq + 1));
            out.emplace(std::move(key), std::move(value));
        }
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return out;
}

}  // namespace

std::optional<VlessLink> parseVlessLink(const std::string& raw) {
    std::string_view s = raw;
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    constexpr std::string_view scheme = "vless://";
    if (s.substr(0, scheme.size()) != scheme) return std::nullopt;
    s.remove_prefix(scheme.size());
    // Blanks and control characters have no place inside a URI.
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;

    if (const auto hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
    std::string_view query;
    if (const auto qm = s.find('?'); qm != std::string_view::npos) {
        query = s.substr(qm + 1);
        s = s.substr(0, qm);
    }
    std::string_view authority = s.substr(0, s.find('/'));

    VlessLink l;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        l.uuid = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (port.size() > 5) return std::nullopt;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        l.port = l.port * 10 + (c - '0');
    }
    if (l.port > 65535) return std::nullopt;
    auto decodedHost = percentDecode(host);
    if (!decodedHost) return std::nullopt;
    l.host = ascii::lower(*decodedHost);

    const auto params = queryParameters(query);
    auto param = [&](const char* name) -> const std::string* {
        auto it = params.find(name);
        return it == params.end() ? nullptr : &it->second;
    };
    const std::string* pbk = param("pbk");
    if (l.uuid.empty() || !pbk || pbk->empty()) return std::nullopt;
    l.publicKey = *pbk;
    if (const auto* v = param("sni")) l.serverName = *v;
    else if (const auto* p = param("peer")) l.serverName = *p;
    else l.serverName = l.host;
    const auto* flow = param("flow");
    l.flow = flow ? *flow : "xtls-rprx-vision";
    const auto* fp = param("fp");
    l.fingerprint = fp ? *fp : "chrome";
    const auto* sid = param("sid");
    l.shortId = sid ? *sid : "";
    return l;
}

}  // namespace qx
