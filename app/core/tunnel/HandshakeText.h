#pragma once
// Reading "wg show <tunnel> latest-handshakes": "<peer key>\t<seconds>" lines.
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace qx::detail {

// The last word of the output as a whole number (epoch seconds of the newest
// handshake); 0 when the output holds no key and number.
inline std::int64_t latestHandshake(const std::string& out) {
    std::istringstream in(out);
    std::vector<std::string> pieces;
    for (std::string p; in >> p;) pieces.push_back(std::move(p));
    if (pieces.size() < 2) return 0;
    const std::string& last = pieces.back();
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(last.data(), last.data() + last.size(), v);
    if (ec != std::errc() || ptr != last.data() + last.size()) return 0;
    return v;
}

}  // namespace qx::detail
