#include "app/core/download/ToolChecksums.h"

namespace qx {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::string> hex64(std::string_view s) {
    if (s.size() != 64) return std::nullopt;
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<std::string> sha256Text(std::string_view text) { return hex64(trimmed(text)); }

std::optional<std::string> checksumFor(std::string_view list, std::string_view fileName) {
    if (fileName.empty()) return std::nullopt;
    std::optional<std::string> found;
    while (!list.empty()) {
        const auto nl = list.find('\n');
        std::string_view line = trimmed(list.substr(0, nl));
        list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
        if (line.size() < 66 || !isBlank(line[64])) continue;
        const std::optional<std::string> sum = hex64(line.substr(0, 64));
        if (!sum) continue;
        std::string_view name = trimmed(line.substr(64));
        if (!name.empty() && name.front() == '*') name.remove_prefix(1);
        if (name != fileName) continue;
        if (found && *found != *sum) return std::nullopt;  // the list contradicts itself
        found = sum;
    }
    return found;
}

}  // namespace qx
