#pragma once
// A small JSON reader for the fake tool (plain standard C++): enough to read the
// engine documents the application writes. Malformed text gives nullopt.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::fake {

struct Json {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<Json> items;                        // array
    std::vector<std::pair<std::string, Json>> members;  // object, in document order

    const Json* get(const std::string& key) const {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
    std::string text(const std::string& key) const {
        const Json* v = get(key);
        return v && v->kind == Kind::string ? v->str : std::string();
    }
    std::optional<std::int64_t> integer(const std::string& key) const {
        const Json* v = get(key);
        if (!v || v->kind != Kind::number) return std::nullopt;
        return static_cast<std::int64_t>(v->num);
    }
};

std::optional<Json> parseJson(const std::string& text);

}  // namespace qx::fake
