/*
 * Turns JSON values of uncertain type into strings, flags and clamped ints. Lookups go through
 * member, which folds a non-object, a missing member and null into nullptr, so its callers have
 * one absent case to handle. That also covers the discarded value parseOutside gives for refused
 * text, since it is not an object.
 */
#include "app/core/models/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qx::json {

// Below 9.0e15 a whole double is exact and fits int64, so 3.0 prints as "3". Larger, fractional
// and non-finite values take the shortest text that reads back as the same double.
std::string floatText(double d) {
    // Whole values print without a fraction, as the backend's own clients do.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
        return std::to_string(static_cast<std::int64_t>(d));
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

int clampToInt(double d) {
    // NaN is the one value unequal to itself. It would fail both range tests below and reach the
    // cast, which is undefined for it.
    if (!(d == d)) return 0;
    // The limits are tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (d >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(d));
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct TooDeep {};
}  // namespace

Json parseOutside(std::string_view text, int maxDepth) {
    try {
        // Throwing ends the parse at the first value that is too deep. Returning false would
        // merely drop that value and let parsing go on.
        const auto guard = [maxDepth](int depth, Json::parse_event_t, Json&) {
            if (depth > maxDepth) throw TooDeep{};
            return true;
        };
        // The final false turns off the library's parse exceptions, so bad syntax also comes back
        // as a discarded value.
        return Json::parse(text.begin(), text.end(), guard, false);
    } catch (const TooDeep&) {
        return Json(Json::value_t::discarded);
    }
}

std::string textOf(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: return {};
        case Json::value_t::string: return v.get_ref<const std::string&>();
        case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
        case Json::value_t::number_float: return floatText(v.get<double>());
        // Objects and arrays become their compact JSON text.
        default: return v.dump();
    }
}

const Json* member(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string memberText(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    return m ? textOf(*m) : std::string();
}

// The string "true" and the number 1 both give false here.
bool memberIsTrue(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    return m && m->is_boolean() && m->get<bool>();
}

int wholeNumber(const Json* v, int fallback) {
    if (!v) return fallback;
    if (v->is_number_unsigned()) {  // before the signed test: it also holds for unsigned
        const auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                              : static_cast<int>(u);
    }
    if (v->is_number_integer()) {
        const auto i = v->get<std::int64_t>();
        if (i > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (i < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(i);
    }
    if (v->is_number_float()) return clampToInt(v->get<double>());
    // Strings are parsed as numbers. Booleans, containers and null pass through too, but their
    // text is no whole number, so they give fallback.
    return wholeNumberOfText(textOf(*v), fallback);
}

int wholeNumberOfText(std::string_view text, int fallback) {
    const std::string t = trimmed(text);
    std::string_view s = t;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return fallback;
    std::int64_t out = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be consumed, so "12px" and "3.5" give fallback. Digits beyond int64 fail
    // as well and give fallback, whereas "3000000000" parses and is clamped below to the int
    // maximum.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return fallback;
    if (out > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (out < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(out);
}

// Changes A to Z only, whatever the locale; bytes of multi-byte UTF-8 characters pass through
// intact.
std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string upperAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Strips the six ASCII blanks only, unlike the Unicode-aware qx::trimmed, and returns an owned
// copy.
std::string trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace qx::json
