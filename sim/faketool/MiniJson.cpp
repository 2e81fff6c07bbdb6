/*
 * Reads JSON text in a single forward pass by recursive descent. parseJson runs a Parser, whose
 * document method takes one value and then insists that only whitespace follows. value looks at
 * the next character and hands over to the reader for that kind, and arrays and objects call it
 * again one level deeper. The readers share the position i_ and return false at the first error;
 * that false travels up unchanged, and parseJson then discards the half-filled result.
 */
#include "MiniJson.h"

#include <cstdlib>

namespace qx::fake {

namespace {

class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    // "true x" fails here: after the value and the blank i_ is 5, but the text has 6 characters.
    bool document(Json& out) {
        if (!value(out, 0)) return false;
        ws();
        return i_ == s_.size();
    }

private:
    // Bounds the recursion so that deep nesting cannot exhaust the call stack. The outermost value
    // has depth 0, so 65 nested arrays are read and a 66th is refused.
    static constexpr int kMaxDepth = 64;

    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // On a mismatch i_ stays put, so value can try the next word. compare stops at the end of the
    // text, so a cut-off word simply does not match.
    bool lit(const char* word) {
        std::size_t n = 0;
        while (word[n]) ++n;
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    // out must be a fresh Json: the "false" and "null" branches rely on its defaults and do not
    // set b or the null kind.
    bool value(Json& out, int depth) {
        if (depth > kMaxDepth) return false;
        ws();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.kind = Json::Kind::string;
            return string(out.str);
        }
        if (lit("true")) {
            out.kind = Json::Kind::boolean;
            out.b = true;
            return true;
        }
        if (lit("false")) {
            out.kind = Json::Kind::boolean;
            return true;
        }
        if (lit("null")) return true;
        return number(out);
    }
    // strtod decides where the number ends. If it takes nothing, end equals begin; this is also
    // how a character that starts no value is refused.
    bool number(Json& out) {
        const char* begin = s_.c_str() + i_;
        char* end = nullptr;
        const double v = std::strtod(begin, &end);
        if (end == begin) return false;
        i_ += static_cast<std::size_t>(end - begin);
        out.kind = Json::Kind::number;
        out.num = v;
        return true;
    }
    // Splits a code point into six-bit groups behind a lead byte that tells the length. 0x20AC
    // takes the three-byte branch and becomes E2 82 AC.
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Each digit shifts the earlier ones up by four bits, so "00e9" gives 0xE9. A bad digit leaves
    // i_ moved, which does no harm because the whole parse fails.
    bool hex4(unsigned& cp) {
        if (i_ + 4 > s_.size()) return false;
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            cp <<= 4;
            if (h >= '0' && h <= '9') cp |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') cp |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') cp |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
        }
        return true;
    }
    // i_ must stand on the opening quote, which both callers check.
    bool string(std::string& out) {
        ++i_;  // opening quote
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // refused as control characters. They are copied unchanged instead.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(i_, 2, "\\u") == 0) {
                        i_ += 2;
                        unsigned lo = 0;
                        if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    utf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool array(Json& out, int depth) {
        out.kind = Json::Kind::array;
        ++i_;
        ws();
        // The empty array is handled first because value would refuse "]". For the same reason
        // "[1,]" fails: after a comma another value must come.
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            Json item;
            if (!value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            ws();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] == ']') {
                ++i_;
                return true;
            }
            return false;
        }
    }
    // Repeated keys are all kept in document order, and Json::get returns the first of them.
    bool object(Json& out, int depth) {
        out.kind = Json::Kind::object;
        ++i_;
        ws();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            ws();
            // Also reached after a comma, so a trailing comma before "}" is refused.
            if (i_ >= s_.size() || s_[i_] != '"') return false;
            std::string key;
            if (!string(key)) return false;
            ws();
            if (i_ >= s_.size() || s_[i_] != ':') return false;
            ++i_;
            Json v;
            if (!value(v, depth + 1)) return false;
            out.members.emplace_back(std::move(key), std::move(v));
            ws();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] == '}') {
                ++i_;
                return true;
            }
            return false;
        }
    }

    // Only a reference, so the text must outlive the Parser; in parseJson it does.
    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<Json> parseJson(const std::string& text) {
    Json out;
    Parser p(text);
    if (!p.document(out)) return std::nullopt;
    return out;
}

}  // namespace qx::fake
