/*
 * Derives and creates X25519 keys with libsodium, passing them in and out as standard base64 text
 * and wiping the raw private bytes after use.
 */
#include "app/core/store/KeyMath.h"

#include "app/core/util/Random.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace qx::store {

namespace {
using Key32 = std::array<unsigned char, crypto_scalarmult_BYTES>;

std::string toBase64(const Key32& k) {
    char buf[sodium_base64_ENCODED_LEN(crypto_scalarmult_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(buf, sizeof buf, k.data(), k.size(), sodium_base64_VARIANT_ORIGINAL);
    return buf;
}

std::optional<Key32> fromBase64(const std::string& text) {
    Key32 k{};
    std::size_t len = 0;
    // The length check matters on its own: text that decodes to 31 bytes passes the decoder, yet
    // is no key.
    if (sodium_base642bin(k.data(), k.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len != k.size())
        return std::nullopt;
    return k;
}

void initSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}
}  // namespace

std::optional<std::string> publicKeyOf(const std::string& privateKeyBase64) {
    initSodium();
    auto priv = fromBase64(privateKeyBase64);
    if (!priv) return std::nullopt;
    Key32 pub{};
    if (crypto_scalarmult_base(pub.data(), priv->data()) != 0) return std::nullopt;
    sodium_memzero(priv->data(), priv->size());
    return toBase64(pub);
}

WgKeyPair makeX25519Pair() {
    initSodium();
    Key32 priv{};
    Random::instance().fill(priv.data(), priv.size());
    // Clamping as X25519 defines it: the low three bits go, bit 255 is cleared and bit 254 set. A
    // first byte 0xFF becomes 0xF8; a last byte 0x00 becomes 0x40.
    priv[0] &= 248;
    priv[31] &= 127;
    priv[31] |= 64;
    Key32 pub{};
    if (crypto_scalarmult_base(pub.data(), priv.data()) != 0) throw std::runtime_error("X25519 failed");
    WgKeyPair pair{toBase64(priv), toBase64(pub)};
    sodium_memzero(priv.data(), priv.size());
    return pair;
}

}  // namespace qx::store
