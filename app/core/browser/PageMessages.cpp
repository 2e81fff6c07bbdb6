#include "app/core/browser/PageMessages.h"

#include "app/core/models/JsonText.h"

#include <cmath>
#include <limits>

namespace qx::browser {

namespace {
// Parsed once, with the nesting limit of every outside JSON: a page's deeply
// nested value never reaches code that recurses over it.
nlohmann::json firstArg(const std::string& argsJson) {
    auto args = json::parseOutside(argsJson);
    if (!args.is_array() || args.empty()) return nlohmann::json();
    return std::move(args.front());
}

// The first bytes of s, cut at a character boundary.
std::string cutUtf8(std::string s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}
bool isBase64(const std::string& s) {
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_')) return false;
    return true;
}
}  // namespace

std::optional<std::string> qxvideoUrl(const std::string& argsJson) {
    const auto a = firstArg(argsJson);
    if (!a.is_string()) return std::nullopt;
    return a.get<std::string>();
}

std::optional<QxdlMessage> parseQxdl(const std::string& argsJson) {
    auto m = firstArg(argsJson);
    if (m.is_null()) m = nlohmann::json::object();
    if (!m.is_object()) return std::nullopt;
    auto id = m.find("id");
    if (id == m.end() || !id->is_number()) return std::nullopt;
    const double v = id->get<double>();
    if (!std::isfinite(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    QxdlMessage out;
    out.id = static_cast<int>(v);
    if (auto b = m.find("b64"); b != m.end()) {
        if (!b->is_string() || !isBase64(b->get<std::string>())) return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(b->get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        out.kind = QxdlMessage::Kind::chunk;
        out.bytes = *decoded;
        return out;
    }
    if (m.contains("dbg")) return out;  // ignored
    if (auto d = m.find("done"); d != m.end() && d->is_boolean() && d->get<bool>()) {
        out.kind = QxdlMessage::Kind::done;
        return out;
    }
    if (auto e = m.find("err"); e != m.end()) {
        out.kind = QxdlMessage::Kind::failed;
        out.note = cutUtf8(json::textOf(*e), kMaxNoteBytes);
        return out;
    }
    return out;
}

}  // namespace qx::browser
