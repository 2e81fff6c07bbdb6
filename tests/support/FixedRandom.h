#pragma once
// A random source that gives the bytes it was made with, over and over (the
// key tests draw a known scalar with it).
#include "app/core/util/Random.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx::test {

class FixedRandom final : public Random {
public:
    explicit FixedRandom(std::vector<std::uint8_t> b) : bytes_(std::move(b)) {}
    void fill(std::uint8_t* out, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i) out[i] = bytes_[i % bytes_.size()];
    }

private:
    std::vector<std::uint8_t> bytes_;
};

inline std::vector<std::uint8_t> fromHex(const std::string& h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// RFC 7748 section 6.1: Alice's and Bob's private keys (as drawn, not yet
// clamped) and their X25519 public keys.
inline constexpr const char* kRfc7748AlicePrivate = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
inline constexpr const char* kRfc7748AlicePublic = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
inline constexpr const char* kRfc7748BobPrivate = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
inline constexpr const char* kRfc7748BobPublic = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";

}  // namespace qx::test
