/*
 * Keeps one process-wide choice of backend host and builds the base URL from it. A fallback, while
 * set, wins over the configured main host, which wins over the built-in default. A new main host
 * is normalised and checked by isBareHost before it is stored, and storing it clears the fallback.
 * Each change reads the effective host first, so that the log line can compare old with new.
 */
#include "app/core/api/ApiConfig.h"

#include "app/core/config/Deployment.h"
#include "base/log/DebugLog.h"
#include "app/core/models/JsonText.h"

#include <algorithm>
#include <string_view>

namespace qx {

namespace {
struct HostState {
    std::string main;  // empty: the built-in default
    std::optional<std::string> fallback;
};
// A function-local static is built on first use, so callers do not depend on the initialisation
// order of other globals.
HostState& hosts() {
    static HostState s;
    return s;
}

// The caller must read `before` ahead of its change. Nothing is logged when the effective host
// stays the same, for example when a fallback is dropped that was not set.
void hostChangeLine(const std::string& before, const std::string& suffix = {}) {
    const std::string now = ApiConfig::apiHost();
    if (now != before) debugLine("QXAPI doi_host tu=" + before + " sang=" + now + suffix);
}

// Upper case is refused, which is why setApiHost lower-cases its input before the check.
bool isLabelChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// True for an empty view, so a last label of just "0x" also counts as a number.
bool allOf(std::string_view s, bool (*pred)(char)) {
    return std::all_of(s.begin(), s.end(), pred);
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// URL parsers read a name whose last label is a number ("2", "127.1", "0x7f")
// as an IPv4 address in a short or hex form: such a name is only taken when it
// is already the plain dotted form, so the host checked is the host dialled.
bool readsAsAddress(std::string_view name) {
    const auto lastDot = name.rfind('.');
    const std::string_view last = lastDot == std::string_view::npos ? name : name.substr(lastDot + 1);
    const bool number = allOf(last, isDigit) || (last.substr(0, 2) == "0x" && allOf(last.substr(2), isHexDigit));
    return number;
}
bool isDottedQuad(std::string_view name) {
    int parts = 0;
    while (true) {
        const auto dot = name.find('.');
        const std::string_view part = name.substr(0, dot);
        if (part.empty() || part.size() > 3 || !allOf(part, isDigit) || (part.size() > 1 && part[0] == '0')) return false;
        // The part is one to three digits by now, so stoi cannot throw.
        if (std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    return parts == 4;
}
}  // namespace

std::string ApiConfig::defaultHost() { return Deployment::current().apiHost; }
std::string ApiConfig::secondHost() { return Deployment::current().apiHost2; }

std::string ApiConfig::hostChinh() {
    const auto& m = hosts().main;
    return m.empty() ? defaultHost() : m;
}

std::string ApiConfig::apiHost() {
    const auto& f = hosts().fallback;
    return f ? *f : hostChinh();
}

std::optional<std::string> ApiConfig::fallbackInUse() { return hosts().fallback; }

// The default comes first; an empty second host or one equal to the default is left out.
std::vector<std::string> ApiConfig::fallbackHosts() {
    std::vector<std::string> out;
    for (const auto& h : {defaultHost(), secondHost()})
        if (!h.empty() && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
    return out;
}

std::string ApiConfig::baseCua(const std::string& host) { return "https://" + host + "/quorvex/api"; }
std::string ApiConfig::base() { return baseCua(apiHost()); }

void ApiConfig::setApiHost(const std::string& host) {
    const std::string h = json::lowerAscii(json::trimmed(host));
    // A rejected name changes nothing: the earlier main host and any fallback stay in use.
    if (h.empty() || !isBareHost(h)) return;
    const std::string before = apiHost();
    hosts().main = h;
    hosts().fallback.reset();
    hostChangeLine(before, " nguon=cms");
}

void ApiConfig::dungDuPhong(const std::string& host) {
    const std::string before = apiHost();
    // Choosing the main host clears the fallback, so fallbackInUse does not report the main host
    // as a rescue.
    if (host == hostChinh())
        hosts().fallback.reset();
    else
        hosts().fallback = host;
    hostChangeLine(before);
}

void ApiConfig::boDuPhong() {
    const std::string before = apiHost();
    hosts().fallback.reset();
    hostChangeLine(before);
}

bool ApiConfig::isBareHost(const std::string& host) {
    std::string name = host;
    // Splitting at the last colon is enough: in "a:b:80" the name left is "a:b", and the label
    // check refuses its colon.
    if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // At most five digits reach this point, so the value fits an int.
        const int p = std::stoi(port);
        if (p < 1 || p > 65535) return false;
        name = host.substr(0, colon);
    }
    // 253 characters for a name and 63 for a label are the DNS limits.
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    while (true) {
        const auto dot = name.find('.', start);
        const std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!isLabelChar(c)) return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return !readsAsAddress(name) || isDottedQuad(name);
}

void ApiConfig::reset() { hosts() = HostState{}; }

}  // namespace qx
