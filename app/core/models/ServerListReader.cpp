#include "app/core/models/ServerListReader.h"

#include "app/core/i18n/TextFold.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qx {

namespace {

using json::Json;

// Any fault in the text: the whole text is refused, as the tree parser refuses it.
struct Refused {};

enum class Kind { null, boolean, number, string, container };

// A number's token: its text and whether it has a fraction or an exponent.
struct NumberToken {
    std::string_view text;
    bool isFloat = false;
};

// Byte classes inside a string: 0 plain, 1 ends the plain run (quote, backslash, control, non-ASCII).
struct StringBytes {
    unsigned char stop[256] = {};
    constexpr StringBytes() {
        for (int c = 0; c < 0x20; ++c) stop[c] = 1;
        for (int c = 0x80; c < 0x100; ++c) stop[c] = 1;
        stop[static_cast<unsigned char>('"')] = 1;
        stop[static_cast<unsigned char>('\\')] = 1;
    }
};
constexpr StringBytes kStringBytes;

// A double of a number token, refused when it is beyond the range of double (as the tree parser
// refuses it); a value too small for double becomes zero.
double doubleOf(std::string_view t) {
    double d = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) {
        if (!std::isfinite(d)) throw Refused{};
        return d;
    }
    if (r.ec != std::errc::result_out_of_range) throw Refused{};
    // Out of range: too large (refused) or too small (zero). The decimal magnitude says which.
    std::size_t i = t[0] == '-' ? 1 : 0;
    long long digitsBeforePoint = 0, firstNonZero = -1, at = 0;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
        if (t[i] == '.') {
            digitsBeforePoint = at;
            continue;
        }
        if (firstNonZero < 0 && t[i] != '0') firstNonZero = at;
        ++at;
    }
    if (t.find('.') == std::string_view::npos) digitsBeforePoint = at;
    long long exp = 0;
    if (i < t.size()) {
        ++i;
        bool negative = false;
        if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
        for (; i < t.size(); ++i) exp = std::min<long long>(exp * 10 + (t[i] - '0'), 1LL << 40);
        if (negative) exp = -exp;
    }
    if (firstNonZero < 0 || digitsBeforePoint - firstNonZero + exp <= 0) return t[0] == '-' ? -0.0 : 0.0;
    throw Refused{};
}

// One pass over the text. Level: how many containers hold the value at hand (the root is level 0).
class Reader {
public:
    Reader(std::string_view text, int maxDepth) : p_(text.data()), end_(text.data() + text.size()), max_(maxDepth) {
        // A byte-order mark may open the text.
        if (p_ < end_ && static_cast<unsigned char>(*p_) == 0xEF) {
            if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF)
                throw Refused{};
            p_ += 3;
        }
        begin_ = text.data();
    }

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    void blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    char next() {
        blanks();
        if (p_ >= end_) throw Refused{};
        return *p_;
    }

    void expect(char c) {
        if (next() != c) throw Refused{};
        ++p_;
    }

    // After the root only blanks; a NUL byte ends the text there, as it ends the tree parser's input.
    void finish() {
        blanks();
        if (p_ != end_ && *p_ != '\0') throw Refused{};
    }

    void enter(int level) const {
        if (level > max_) throw Refused{};
    }

    // Members of an object at level (its members are one deeper): member(key, level + 1) reads
    // each value; the cursor is on the opening brace.
    template <typename F>
    void members(int level, F&& member) {
        ++p_;
        if (next() == '}') {
            ++p_;
            return;
        }
        std::string key;
        for (;;) {
            if (next() != '"') throw Refused{};
            const std::string_view k = keyText(key);
            expect(':');
            enter(level + 1);
            member(k, level + 1);
            const char c = next();
            ++p_;
            if (c == '}') return;
            if (c != ',') throw Refused{};
        }
    }

    // Elements of an array at level; the cursor is on the opening bracket.
    template <typename F>
    void elements(int level, F&& element) {
        ++p_;
        if (next() == ']') {
            ++p_;
            return;
        }
        for (;;) {
            enter(level + 1);
            next();
            element(level + 1);
            const char c = next();
            ++p_;
            if (c == ']') return;
            if (c != ',') throw Refused{};
        }
    }

    // Any value, checked and passed over; its kind.
    Kind skip(int level) {
        switch (next()) {
            case '{': members(level, [this](std::string_view, int l) { skip(l); }); return Kind::container;
            case '[': elements(level, [this](int l) { skip(l); }); return Kind::container;
            case '"': string(nullptr); return Kind::string;
            case 't': word("true"); return Kind::boolean;
            case 'f': word("false"); return Kind::boolean;
            case 'n': word("null"); return Kind::null;
            default: number(); return Kind::number;
        }
    }

    // The text of a member (a number's decimal text, a container as the tree would print it);
    // false for null.
    bool text(int level, std::string& out) {
        out.clear();
        switch (next()) {
            case '"': string(&out); return true;
            case 't': word("true"); out = "true"; return true;
            case 'f': word("false"); out = "false"; return true;
            case 'n': word("null"); return false;
            case '{':
            case '[': {
                const char* from = p_;
                skip(level);
                // Rare: the tree parser prints it, so the text matches the tree's to the byte.
                out = json::textOf(Json::parse(from, p_));
                return true;
            }
            default: {
                const NumberToken n = number();
                out = numberText(n);
                return true;
            }
        }
    }

    // Whether the value is the JSON value true (other values passed over).
    bool isTrue(int level) {
        if (next() == 't') {
            word("true");
            return true;
        }
        skip(level);
        return false;
    }

    // A whole number as the lenient models read it.
    int whole(int level, std::string& scratch) {
        switch (next()) {
            case '"':
                scratch.clear();
                string(&scratch);
                return json::wholeNumberOfText(scratch);
            case 't': word("true"); return 0;
            case 'f': word("false"); return 0;
            case 'n': word("null"); return 0;
            case '{':
            case '[': skip(level); return 0;  // the printed tree never reads as a number
            default: return wholeOf(number());
        }
    }

    // The success flag of an envelope: true, or a number equal to 1.
    bool successFlag(int level) {
        const char c = next();
        if (c == 't') {
            word("true");
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const NumberToken n = number();
            if (!n.isFloat) {
                std::uint64_t u = 0;
                const auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), u);
                if (r.ec == std::errc() && r.ptr == n.text.data() + n.text.size()) return u == 1;
            }
            return doubleOf(n.text) == 1.0;
        }
        skip(level);
        return false;
    }

private:
    void word(const char* w) {
        const std::size_t n = std::strlen(w);
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0) throw Refused{};
        p_ += n;
    }

    NumberToken number() {
        const char* from = p_;
        NumberToken n;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_) throw Refused{};
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            throw Refused{};
        }
        const char* intEnd = p_;
        if (p_ < end_ && *p_ == '.') {
            n.isFloat = true;
            ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') throw Refused{};
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        bool exponent = false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            n.isFloat = exponent = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') throw Refused{};
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        n.text = std::string_view(from, static_cast<std::size_t>(p_ - from));
        // A value beyond double's range is refused: only an exponent or 300 and more digits
        // before the point can get there.
        if (exponent || intEnd - from > 300) doubleOf(n.text);
        return n;
    }

    // The integer of a token without fraction or exponent, the way the tree keeps it:
    // unsigned, else signed, else (too large) a double.
    static std::string numberText(const NumberToken& n) {
        if (!n.isFloat) {
            const char* b = n.text.data();
            const char* e = b + n.text.size();
            if (*b != '-') {
                std::uint64_t u = 0;
                const auto r = std::from_chars(b, e, u);
                if (r.ec == std::errc() && r.ptr == e) return std::to_string(u);
            } else {
                std::int64_t i = 0;
                const auto r = std::from_chars(b, e, i);
                if (r.ec == std::errc() && r.ptr == e) return std::to_string(i);
            }
        }
        return json::floatText(doubleOf(n.text));
    }

    static int wholeOf(const NumberToken& n) {
        if (!n.isFloat) {
            const char* b = n.text.data();
            const char* e = b + n.text.size();
            std::int64_t i = 0;
            const auto r = std::from_chars(b, e, i);
            if (r.ec == std::errc() && r.ptr == e) {
                if (i > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
                if (i < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
                return static_cast<int>(i);
            }
            std::uint64_t u = 0;
            const auto ru = std::from_chars(b, e, u);
            if (ru.ec == std::errc() && ru.ptr == e) return std::numeric_limits<int>::max();
        }
        return json::clampToInt(doubleOf(n.text));
    }

    unsigned hex4() {
        if (end_ - p_ < 4) throw Refused{};
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else throw Refused{};
        }
        return v;
    }

    // Checks one UTF-8 sequence at the cursor (well-formed, shortest form, no surrogates, at most U+10FFFF).
    void utf8() {
        const auto byte = [this](std::ptrdiff_t k) { return static_cast<unsigned char>(p_[k]); };
        const unsigned char b0 = byte(0);
        int len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
        else if (b0 == 0xE0) len = 3, lo = 0xA0;
        else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
        else if (b0 == 0xED) len = 3, hi = 0x9F;
        else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
        else if (b0 == 0xF0) len = 4, lo = 0x90;
        else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
        else if (b0 == 0xF4) len = 4, hi = 0x8F;
        else throw Refused{};
        if (end_ - p_ < len) throw Refused{};
        if (byte(1) < lo || byte(1) > hi) throw Refused{};
        for (int k = 2; k < len; ++k)
            if (byte(k) < 0x80 || byte(k) > 0xBF) throw Refused{};
        p_ += len;
    }

    // A string at the cursor, checked; its decoded text into out when out is given. Returns
    // whether it held an escape.
    bool string(std::string* out) {
        ++p_;
        bool escaped = false;
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && !kStringBytes.stop[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ >= end_) throw Refused{};
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (out) out->append(run, p_);
                ++p_;
                return escaped;
            }
            if (c >= 0x80) {
                utf8();
                if (out) out->append(run, p_);
                continue;
            }
            if (c < 0x20) throw Refused{};
            // A backslash.
            if (out) out->append(run, p_);
            escaped = true;
            ++p_;
            if (p_ >= end_) throw Refused{};
            const char e = *p_++;
            char plain = 0;
            switch (e) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') throw Refused{};
                        p_ += 2;
                        const std::uint32_t low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) throw Refused{};
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        throw Refused{};
                    }
                    if (out) appendUtf8(static_cast<char32_t>(cp), *out);
                    continue;
                }
                default: throw Refused{};
            }
            if (out) *out += plain;
        }
    }

    // A key: a view of the text when it holds no escape, else its decoded form in scratch.
    std::string_view keyText(std::string& scratch) {
        const char* from = p_ + 1;
        if (!string(nullptr)) return std::string_view(from, static_cast<std::size_t>(p_ - 1 - from));
        const char* after = p_;
        p_ = from - 1;
        scratch.clear();
        string(&scratch);
        p_ = after;
        return scratch;
    }

    const char* p_;
    const char* end_;
    const char* begin_ = nullptr;
    int max_;
};

// One server object at level, the cursor on its brace.
ServerModel readServer(Reader& r, int level, std::string& scratch) {
    ServerModel s;
    bool hasId = false;
    std::string id, underscoreId;
    r.members(level, [&](std::string_view key, int l) {
        if (key == "id") hasId = r.text(l, id);
        else if (key == "_id") r.text(l, underscoreId);
        else if (key == "country") r.text(l, s.country);
        else if (key == "countryCode") r.text(l, s.countryCode);
        else if (key == "state") r.text(l, s.state);
        else if (key == "ipAddress") r.text(l, s.ipAddress);
        else if (key == "adblockReady") s.adblockReady = r.isTrue(l);
        else if (key == "load") s.load = r.whole(l, scratch);
        else if (key == "createdAt") r.text(l, s.createdAt);
        else if (key == "blockedHere") s.blockedHere = r.isTrue(l);
        else r.skip(l);
    });
    s.id = hasId ? std::move(id) : std::move(underscoreId);
    for (char& c : s.countryCode)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// An array of servers at level, the cursor on its bracket.
std::vector<ServerModel> readServers(Reader& r, int level, bool needAddress) {
    std::vector<ServerModel> out;
    std::string scratch;
    r.elements(level, [&](int l) {
        if (r.next() != '{') {
            r.skip(l);
            return;
        }
        ServerModel s = readServer(r, l, scratch);
        if (s.id.empty() || (needAddress && s.ipAddress.empty())) return;
        out.push_back(std::move(s));
    });
    return out;
}

// A member that may hold a list: missing or null, an array (read), or another value.
struct ListMember {
    bool present = false;
    bool array = false;
    std::vector<ServerModel> servers;
};

void readListMember(Reader& r, int level, bool needAddress, ListMember& m) {
    m = ListMember{};
    const char c = r.next();
    if (c == '[') {
        m.present = m.array = true;
        m.servers = readServers(r, level, needAddress);
        return;
    }
    m.present = r.skip(level) != Kind::null;
}

// The data value at level: its server list and, for an object, its code.
std::vector<ServerModel> readData(Reader& r, int level, bool needAddress, std::string* code) {
    const char c = r.next();
    if (c == '[') return readServers(r, level, needAddress);
    if (c != '{') {
        r.skip(level);
        return {};
    }
    ListMember servers, data;
    r.members(level, [&](std::string_view key, int l) {
        if (key == "servers") readListMember(r, l, needAddress, servers);
        else if (key == "data") readListMember(r, l, needAddress, data);
        else if (code && key == "code") r.text(l, *code);
        else r.skip(l);
    });
    ListMember& list = servers.present ? servers : data;
    return list.array ? std::move(list.servers) : std::vector<ServerModel>{};
}

}  // namespace

ServerListAnswer readServerListAnswer(std::string_view text, bool needAddress, int maxDepth) {
    ServerListAnswer a;
    try {
        Reader r(text, maxDepth);
        r.enter(0);
        if (r.next() != '{') {
            r.skip(0);
            r.finish();
            a.json = true;
            return a;
        }
        a.object = true;
        std::string scratch;
        r.members(0, [&](std::string_view key, int l) {
            if (key == "success") {
                a.hasSuccess = true;
                a.success = r.successFlag(l);
            } else if (key == "message") {
                if (r.text(l, scratch)) a.message = scratch;
                else a.message.reset();
            } else if (key == "code") {
                r.text(l, a.code);
            } else if (key == "data") {
                a.dataCode.clear();
                r.next();
                a.dataAt = r.offset();
                a.servers = readData(r, l, needAddress, &a.dataCode);
                a.dataLength = r.offset() - a.dataAt;
            } else {
                r.skip(l);
            }
        });
        r.finish();
        a.json = true;
        return a;
    } catch (const Refused&) {
        return ServerListAnswer{};
    }
}

std::optional<std::vector<ServerModel>> readServerList(std::string_view text, bool needAddress, int maxDepth) {
    try {
        Reader r(text, maxDepth);
        r.enter(0);
        std::vector<ServerModel> list = readData(r, 0, needAddress, nullptr);
        r.finish();
        return list;
    } catch (const Refused&) {
        return std::nullopt;
    }
}

}  // namespace qx
