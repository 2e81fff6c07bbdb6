#pragma once
// The random source: cryptographic by default (libsodium); tests install a
// seeded one so "random" choices repeat.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class Random {
public:
    virtual ~Random() = default;
    virtual void fill(std::uint8_t* out, std::size_t n) = 0;

    std::vector<std::uint8_t> bytes(std::size_t n);
    // n random bytes as lower-case hex (2n characters), for unique names and ids.
    std::string hex(std::size_t n);
    // Uniform in [0, bound); 0 when bound is 0.
    std::uint32_t below(std::uint32_t bound);
    // Uniform in [0, 1).
    double unit();

    static Random& instance();
    static void setInstance(Random* r);  // nullptr restores the system source
};

// Deterministic source for tests (splitmix64).
class SeededRandom final : public Random {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    void fill(std::uint8_t* out, std::size_t n) override;

private:
    std::uint64_t state_;
};

}  // namespace qx
