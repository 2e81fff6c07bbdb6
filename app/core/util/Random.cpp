#include "app/core/util/Random.h"

#include <sodium.h>

#include <stdexcept>

namespace qx {

namespace {
class SodiumRandom final : public Random {
public:
    SodiumRandom() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    }
    void fill(std::uint8_t* out, std::size_t n) override { randombytes_buf(out, n); }
};
Random* gOverride = nullptr;
}  // namespace

std::vector<std::uint8_t> Random::bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    if (n) fill(v.data(), n);
    return v;
}

std::string Random::hex(std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (auto b : bytes(n)) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::uint32_t Random::below(std::uint32_t bound) {
    if (bound == 0) return 0;
    // Rejection sampling keeps it uniform.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
    for (;;) {
        std::uint32_t v;
        fill(reinterpret_cast<std::uint8_t*>(&v), sizeof v);
        if (v < limit) return v % bound;
    }
}

double Random::unit() {
    std::uint64_t v;
    fill(reinterpret_cast<std::uint8_t*>(&v), sizeof v);
    return static_cast<double>(v >> 11) * (1.0 / 9007199254740992.0);
}

Random& Random::instance() {
    if (gOverride) return *gOverride;
    static SodiumRandom real;
    return real;
}

void Random::setInstance(Random* r) { gOverride = r; }

void SeededRandom::fill(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        out[i] = static_cast<std::uint8_t>(z ^ (z >> 31));
    }
}

}  // namespace qx
