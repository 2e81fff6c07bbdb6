#pragma once
// Lower-casing of protocol words, host names and tool output: ASCII only, never
// the locale's rules.
#include <string>

namespace qx::ascii {

inline std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace qx::ascii
