#include "app/core/browser/PageMessages.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace qx::browser {

namespace {
nlohmann::json firstArg(const std::string& argsJson) {
    auto args = nlohmann::json::parse(argsJson, nullptr, false);
    if (!args.is_array() || args.empty()) return nlohmann::json();
    return args.front();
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
        out.note = e->is_string() ? e->get<std::string>() : e->dump();
        return out;
    }
    return out;
}

}  // namespace qx::browser
