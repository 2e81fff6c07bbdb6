#pragma once
// A JSON string literal of raw bytes for the fake tool's logs: quotes,
// backslashes and control characters escaped, every other byte as it is, so an
// argument that is not UTF-8 is logged as given rather than refused or rewritten.
#include <cstdio>
#include <string>

namespace qx::fake {

inline std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace qx::fake
