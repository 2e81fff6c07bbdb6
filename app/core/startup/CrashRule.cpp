#include "app/core/startup/CrashRule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace qx {

namespace {
constexpr std::array<std::string_view, 18> kNonFatal = {
    "socketexception",   "host lookup",       "httpexception",      "network image",      "statuscode",
    "missingpluginexception", "websetting",   "connection abort",   "connection reset",   "connection closed",
    "bad file descriptor", "handshakeexception", "during handshake", "tlsexception",      "certificate",
    "timeoutexception",  "cannot be cast",    "classcastexception"};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

bool isNonFatalUiError(const std::string& errorText, const std::string& flagImageHost) {
    const std::string text = lower(errorText);
    const std::string host = lower(flagImageHost);
    if (!host.empty() && text.find(host) != std::string::npos) return true;
    return std::any_of(kNonFatal.begin(), kNonFatal.end(),
                       [&](std::string_view k) { return text.find(k) != std::string::npos; });
}

std::string hostOfUrl(const std::string& url) {
    std::string_view u = url;
    if (auto p = u.find("://"); p != std::string_view::npos) u.remove_prefix(p + 3);
    u = u.substr(0, u.find_first_of("/?#"));
    if (auto at = u.rfind('@'); at != std::string_view::npos) u.remove_prefix(at + 1);
    if (!u.empty() && u.front() == '[') return std::string(u.substr(0, u.find(']') + 1));
    return std::string(u.substr(0, u.find(':')));
}

}  // namespace qx
