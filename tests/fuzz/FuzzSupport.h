#pragma once
// Small helpers shared by the fuzz targets; usable both under libFuzzer and in
// the GoogleTest replay of the corpus.
#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qx::fuzz {

// A property that must hold for every input; a violation is a finding.
#define QX_FUZZ_CHECK(cond)                                                                  \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

// Qt parts that want an application object (the replay test has its own).
inline void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "qx_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at every 0x1F byte: a simple way to get several independent
// strings out of one input that the fuzzer can still grow piece by piece.
inline std::vector<std::string> fields(std::string_view in, std::size_t count) {
    std::vector<std::string> out;
    while (out.size() + 1 < count) {
        const auto at = in.find('\x1f');
        if (at == std::string_view::npos) break;
        out.emplace_back(in.substr(0, at));
        in.remove_prefix(at + 1);
    }
    out.emplace_back(in);
    out.resize(count);
    return out;
}

// The text as JSON, or a discarded value.
inline nlohmann::json json(std::string_view text) {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

inline bool parsesAsJson(const std::string& text) {
    return !nlohmann::json::parse(text, nullptr, false).is_discarded();
}

}  // namespace qx::fuzz
