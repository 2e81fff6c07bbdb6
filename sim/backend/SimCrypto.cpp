/*
 * Turns the seed and a text label into repeatable bytes, keys and hex, and converts bytes to and
 * from base64. derive() is the root: deriveU32(), deriveHex() and x25519FromSeed() reshape its 32
 * bytes. Each path into libsodium passes ensureSodium() first, directly or through derive().
 */
#include "sim/backend/SimCrypto.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace qx::sim {

namespace {
void ensureSodium() {
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure. The static keeps the first outcome for later calls.
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium failed to initialise");
}
std::string hex(const unsigned char* d, std::size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), d, n);
    out.pop_back();
    return out;
}
}  // namespace

Bytes32 derive(std::uint64_t seed, std::string_view label) {
    ensureSodium();
    std::string msg(8, '\0');
    // The seed goes in as eight bytes, lowest first, whatever the platform's byte order: seed 258
    // starts 02 01 00. The fixed width keeps seed and label from running together.
    for (int i = 0; i < 8; ++i) msg[static_cast<std::size_t>(i)] = static_cast<char>(seed >> (8 * i));
    msg.append(label);
    Bytes32 out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                       nullptr, 0);
    return out;
}

std::uint32_t deriveU32(std::uint64_t seed, std::string_view label) {
    const Bytes32 b = derive(seed, label);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::string deriveHex(std::uint64_t seed, std::string_view label, std::size_t n) {
    const Bytes32 b = derive(seed, label);
    return hex(b.data(), n > b.size() ? b.size() : n);
}

X25519Pair x25519FromSeed(std::uint64_t seed, std::string_view label) {
    X25519Pair p;
    p.secret = derive(seed, label);
    // Clamping for X25519: clears the low three bits; the next lines clear bit 255 and set bit
    // 254.
    p.secret[0] &= 248;
    p.secret[31] &= 127;
    p.secret[31] |= 64;
    if (crypto_scalarmult_base(p.pub.data(), p.secret.data()) != 0) throw std::runtime_error("x25519 failed");
    return p;
}

std::string base64(const unsigned char* data, std::size_t n) {
    ensureSodium();
    std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the closing NUL, so 32 bytes need 45 characters above and the
    // string is cut to 44 here.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string base64Url(const unsigned char* data, std::size_t n) {
    ensureSodium();
    std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool decodeKey32(std::string_view text, Bytes32* out) {
    ensureSodium();
    if (text.size() != 44) return false;
    std::size_t len = 0;
    const char* end = nullptr;
    Bytes32 tmp{};
    if (sodium_base642bin(tmp.data(), tmp.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // With end passed, libsodium stops at a foreign character without failing, so the end is
    // compared. 31 bytes also fill 44 characters, so the length is checked too.
    if (len != 32 || end != text.data() + text.size()) return false;
    *out = tmp;
    return true;
}

std::string hashHex(std::string_view text) {
    ensureSodium();
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
    return hex(h, sizeof h);
}

}  // namespace qx::sim
