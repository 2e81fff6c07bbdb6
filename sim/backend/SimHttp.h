#pragma once
// Answer helpers: the backend's JSON envelope, plain JSON and text answers, and
// lenient reading of a JSON request body.
#include "sim/testserver/TlsTestServer.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qx::sim {

using Json = nlohmann::ordered_json;

inline QByteArray dumpJson(const Json& j) {
    return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// {"success": true, "message": "OK", "data": data}
inline HttpResponse envelopeOk(const Json& data) {
    return HttpResponse::json(200, dumpJson({{"success", true}, {"message", "OK"}, {"data", data}}));
}

// {"success": false, "message": ..., "code": ..., "data": {"code": ...}}
inline HttpResponse envelopeFail(int status, const std::string& message, const std::string& code = {}, Json extra = {}) {
    Json data = Json::object();
    if (!code.empty()) data["code"] = code;
    if (extra.is_object())
        for (auto& [k, v] : extra.items()) data[k] = v;
    Json body = {{"success", false}, {"message", message}};
    if (!code.empty()) body["code"] = code;
    body["data"] = data;
    return HttpResponse::json(status, dumpJson(body));
}

// What the backend's gateway answers to a missing, expired or revoked session.
inline HttpResponse unauthorized() { return HttpResponse::text(401, "Unauthorized"); }

inline HttpResponse plainJson(int status, const Json& j) { return HttpResponse::json(status, dumpJson(j)); }

// Nesting allowed in a request body: copying, printing or comparing a value
// recurses once per level, so a deeper body could overflow the stack. Bodies
// are refused before anything parses them, so every parsed value stays within.
inline constexpr int kMaxBodyDepth = 64;

// True when the body's brackets outside strings nest deeper than kMaxBodyDepth.
inline bool nestsTooDeep(const QByteArray& body) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxBodyDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The body as a JSON object; empty bodies give an empty object, anything else not an object gives null.
inline nlohmann::json bodyObject(const HttpRequest& r) {
    if (r.body.trimmed().isEmpty()) return nlohmann::json::object();
    auto j = nlohmann::json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
    return j.is_object() ? j : nlohmann::json();
}

inline std::string textOf(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) return {};
    const auto& v = obj[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

}  // namespace qx::sim
