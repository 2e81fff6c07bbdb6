/*
 * Turns loosely formed text and JSON into plain values, giving an empty or null result instead of
 * throwing on a missing part.
 */
#include "app/core/state/AppStateText.h"

#include <cctype>

namespace qx::state_text {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
    // The cast to unsigned char is required, since a negative char is undefined behaviour for
    // tolower.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "-42" gives -42, while "", "+" and "4x" give none. The size test comes before the
// multiplication, so v cannot overflow.
std::optional<long long> parseInt(const std::string& s) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        if (v > 100'000'000'000'000LL) return std::nullopt;  // far beyond any use here
        v = v * 10 + (s[i] - '0');
    }
    return neg ? -v : v;
}

std::string textOf(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

// The static null keeps the returned reference valid when nothing is found; otherwise it points
// into obj and lives no longer than that.
const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
    static const nlohmann::json null;
    if (!obj.is_object()) return null;
    auto it = obj.find(key);
    return it == obj.end() ? null : *it;
}

bool isAuthRejection(const ApiException& e) {
    return e.fromBackend() && e.status() && (*e.status() == 401 || *e.status() == 403);
}

}  // namespace qx::state_text
