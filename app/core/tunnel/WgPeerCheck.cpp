#include "app/core/tunnel/WgPeerCheck.h"

#include "app/core/tunnel/WgKeyPair.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qx {

namespace {

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number in [lo, hi] without sign or leading zeros.
bool inRange(std::string_view s, int lo, int hi) {
    // At most five digits keeps v at 99999 or below, so the sum cannot overflow. "0" passes, while
    // "08" and an empty text do not.
    if (!isDigits(s) || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return false;
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v >= lo && v <= hi;
}

bool isHostName(std::string_view h) {
    // 253 characters is the longest DNS name in text form.
    if (h.empty() || h.size() > 253) return false;
    return std::all_of(h.begin(), h.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

bool isBracketedIpv6(std::string_view h) {
    // The shortest text let through has four characters, such as "[::]".
    if (h.size() < 4 || h.front() != '[' || h.back() != ']') return false;
    const auto in = h.substr(1, h.size() - 2);
    return in.find(':') != std::string_view::npos && std::all_of(in.begin(), in.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
                      c == '.';
           });
}

bool hasForbidden(const std::string& s) {
    // The character set is a C string and ends at its NUL, so NUL needs a search of its own.
    return s.find_first_of("\r\n[") != std::string::npos || std::any_of(s.begin(), s.end(), [](char c) {
               return c == '\0';
           });
}

constexpr std::array<std::string_view, 20> kObfsNames = {"Jc", "Jmin", "Jmax", "S1", "S2", "S3", "S4",
                                                         "H1", "H2",   "H3",   "H4", "I1", "I2", "I3",
                                                         "I4", "I5",   "J1",   "J2", "J3", "Itime"};

// ASCII case, as the tunnel tool's reader folds a key before it looks it up.
bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// One line as AmneziaWG reads it: a carriage return before the line feed, blanks
// around, and what follows '#' are dropped; what is left is empty or one known
// parameter with a value.
bool isObfsLine(std::string_view line) {
    // Example: "jc = 4 # x" loses its comment and blanks, splits at the first '=' into "jc" and
    // "4", and matches Jc without regard to case. The test for an inner carriage return comes
    // before the comment is cut, so one inside a comment is refused too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return false;  // inside a line it is no line end
    line = trimBlanks(line.substr(0, line.find('#')));
    if (line.empty()) return true;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const auto name = trimBlanks(line.substr(0, eq));
    const auto value = trimBlanks(line.substr(eq + 1));
    if (value.empty()) return false;
    if (std::none_of(kObfsNames.begin(), kObfsNames.end(), [name](std::string_view n) { return sameKey(n, name); }))
        return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        // The cast makes bytes from 0x80 up count as large values; with a signed char they would
        // be negative and be taken for control characters.
        return static_cast<unsigned char>(c) < 0x20 && c != '\t';
    });
}

bool ipv4At(std::string_view s) {
    int parts = 0;
    while (true) {
        const auto dot = s.find('.');
        // Without a dot the whole rest is the last part. "1.2.3." fails here because its last part
        // is empty, and "1.2.3" fails at the count of four.
        if (!inRange(s.substr(0, dot), 0, 255)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        s = s.substr(dot + 1);
    }
    return parts == 4;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Groups of one to four hex digits between colons, at most one "::", and an
// IPv4 address in place of the last two groups; no zone.
bool ipv6At(std::string_view s) {
    // A text may start with "::" but not with a single colon.
    if (s.empty() || (s[0] == ':' && s.substr(0, 2) != "::")) return false;
    int groups = 0;
    bool compressed = false;
    std::size_t i = 0;
    if (s.substr(0, 2) == "::") {
        compressed = true;
        i = 2;
    }
    // Each round reads one group starting at i. For "fe80::1" the first round reads fe80, notes
    // the "::" and moves i to 6; the second reads 1 and ends the text with two groups.
    while (i < s.size()) {
        std::size_t j = i;
        while (j < s.size() && isHex(s[j])) ++j;
        if (j < s.size() && s[j] == '.') {
            // ipv4At gets all that is left, so a dotted address can only stand at the end. It
            // counts as two groups, being 32 bits long.
            if (!ipv4At(s.substr(i))) return false;
            groups += 2;
            break;
        }
        // No digits here means a stray character or a third colon in a row.
        if (j == i || j - i > 4) return false;
        ++groups;
        if (j == s.size()) break;
        if (s[j] != ':') return false;
        if (j + 1 < s.size() && s[j + 1] == ':') {
            if (compressed) return false;
            compressed = true;
            i = j + 2;
        } else {
            i = j + 1;
            if (i == s.size()) return false;  // a single trailing colon
        }
    }
    // "::" stands for at least one group, so at most seven may be written out; without it all
    // eight are needed.
    return compressed ? groups <= 7 : groups == 8;
}

bool withPrefix(std::string_view s, bool allowPrefix, int maxPrefix, bool (*address)(std::string_view)) {
    const auto slash = s.find('/');
    if (slash != std::string_view::npos) {
        // Where a prefix is not allowed, the slash alone refuses the text, whatever follows it.
        if (!allowPrefix || !inRange(s.substr(slash + 1), 0, maxPrefix)) return false;
        s = s.substr(0, slash);
    }
    return address(s);
}

bool isIpAddress(std::string_view s, bool allowPrefix) {
    return withPrefix(s, allowPrefix, 32, ipv4At) || withPrefix(s, allowPrefix, 128, ipv6At);
}

}  // namespace

bool isIpv4(const std::string& text, bool allowPrefix) { return withPrefix(text, allowPrefix, 32, ipv4At); }

std::vector<std::string> listItems(const std::string& list) {
    std::vector<std::string> items;
    std::string_view s = list;
    for (bool first = true;; first = false) {
        const auto comma = s.find(',');
        std::string_view item = s.substr(0, comma);
        // Blanks are dropped only behind a comma, so one before the first item stays and makes the
        // address check fail. An empty list or a trailing comma yields an empty item, which fails
        // there as well.
        if (!first)
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        items.emplace_back(item);
        if (comma == std::string_view::npos) return items;
        s = s.substr(comma + 1);
    }
}

bool isAddressList(const std::string& text, bool allowPrefix) {
    const auto items = listItems(text);
    return std::all_of(items.begin(), items.end(),
                       [allowPrefix](const std::string& a) { return isIpAddress(a, allowPrefix); });
}

bool isEndpoint(const std::string& text) {
    // The last colon separates the port, so "[::1]:51820" splits into "[::1]" and "51820". An IPv6
    // host without brackets still holds a colon and is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string_view host = std::string_view(text).substr(0, colon);
    if (!inRange(std::string_view(text).substr(colon + 1), 1, 65535)) return false;
    return isBracketedIpv6(host) || (host.find(':') == std::string_view::npos && isHostName(host));
}

bool isObfsLines(const std::string& text) {
    std::string_view s = text;
    while (true) {
        const auto nl = s.find('\n');
        // The piece is checked before the end test, so a last line without a line feed is covered;
        // after a final line feed the piece is empty and passes.
        if (!isObfsLine(s.substr(0, nl))) return false;
        if (nl == std::string_view::npos) return true;
        s = s.substr(nl + 1);
    }
}

std::optional<std::string> checkWgPeer(const WgPeer& p) {
    // This pass runs first so that the later messages can quote address, dns and endpoint without
    // carrying a line break. Key messages name the field only.
    const std::pair<const char*, const std::string*> fields[] = {
        {"private key", &p.privateKey}, {"address", &p.address}, {"dns", &p.dns},
        {"public key", &p.publicKey},   {"endpoint", &p.endpoint}};
    for (const auto& [name, value] : fields) {
        // The endpoint's only '[' may open a bracketed IPv6 host, checked below.
        const std::string& v = *value;
        // Compares pointers to tell which field this is; only for the endpoint may one leading '['
        // be skipped.
        const bool ipv6Endpoint = value == &p.endpoint && !v.empty() && v[0] == '[' && v.find('[', 1) == std::string::npos;
        if (hasForbidden(ipv6Endpoint ? v.substr(1) : v)) return std::string(name) + " holds a line break or '['";
    }
    // obfs is several lines by design: only NUL and '[' (a section) are foreign to it.
    if (p.obfs.find('[') != std::string::npos || p.obfs.find('\0') != std::string::npos)
        return std::string("obfuscation lines hold '['");
    unsigned char key[32];
    const bool privOk = base64Decode32(p.privateKey, key);
    // The decoded private key is needed only for the verdict, so it is wiped before either return.
    // The buffer then serves for the public key, which is no secret.
    sodium_memzero(key, sizeof key);
    if (!privOk) return std::string("private key is not a 32-byte base64 key");
    if (!base64Decode32(p.publicKey, key)) return std::string("peer public key is not a 32-byte base64 key");
    if (!isAddressList(p.address, true)) return "address is not a list of IP addresses: '" + p.address + "'";
    if (!isAddressList(p.dns, false)) return "dns is not a list of IP addresses: '" + p.dns + "'";
    if (!isEndpoint(p.endpoint)) return "endpoint is not host:port: '" + p.endpoint + "'";
    if (!p.obfs.empty() && !isObfsLines(p.obfs)) return std::string("obfuscation lines are not AmneziaWG parameters");
    return std::nullopt;
}

std::optional<std::string> checkPeerFor(const WgPeer& peer, bool splitRouting) {
    // Split routing builds its documents from the fields, so a peer with a link is still checked
    // there; the link itself is not examined here.
    if (!splitRouting && !peer.reality.empty()) return std::nullopt;
    return checkWgPeer(peer);
}

}  // namespace qx
