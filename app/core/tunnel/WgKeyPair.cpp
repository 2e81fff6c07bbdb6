/*
 * Makes and reads X25519 keys as base64 text on top of libsodium. A new key comes from 32 random
 * bytes that are clamped, multiplied by the base point and encoded; publicKeyOf decodes a stored
 * private key and repeats the multiplication, so both routes give the same public half.
 */
#include "app/core/tunnel/WgKeyPair.h"

#include "app/core/util/Random.h"

#include <sodium.h>

#include <stdexcept>

namespace qx {

std::string base64Encode(const unsigned char* data, std::size_t n) {
    // The length libsodium reports includes the terminating NUL: 45 for 32 bytes, cut to 44 below.
    std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

bool base64Decode32(const std::string& text, unsigned char out[32]) {
    if (text.size() != 44) return false;
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out, 32, text.data(), text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // With an end pointer given, the decoder may stop early without an error, so the full length
    // has to be compared here.
    return len == 32 && end == text.data() + text.size();
}

namespace {
void initSodium() {
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}
}  // namespace

WgKeyPair makeWgKeyPair(Random& random) {
    initSodium();
    unsigned char sk[crypto_scalarmult_SCALARBYTES];
    unsigned char pk[crypto_scalarmult_BYTES];
    random.fill(sk, sizeof sk);
    // X25519 clamping: bits 0 to 2 and 255 are cleared and bit 254 is set, before the scalar is
    // stored.
    sk[0] &= 248;
    sk[31] &= 127;
    sk[31] |= 64;
    if (crypto_scalarmult_base(pk, sk) != 0) {
        sodium_memzero(sk, sizeof sk);
        throw std::runtime_error("X25519 public key computation failed");
    }
    WgKeyPair kp{base64Encode(sk, sizeof sk), base64Encode(pk, sizeof pk)};
    sodium_memzero(sk, sizeof sk);
    return kp;
}

std::optional<std::string> publicKeyOf(const std::string& privateKeyBase64) {
    initSodium();
    unsigned char sk[crypto_scalarmult_SCALARBYTES];
    unsigned char pk[crypto_scalarmult_BYTES];
    if (!base64Decode32(privateKeyBase64, sk)) return std::nullopt;
    const bool ok = crypto_scalarmult_base(pk, sk) == 0;
    // Wiped before the result is looked at, so both outcomes clear the key.
    sodium_memzero(sk, sizeof sk);
    if (!ok) return std::nullopt;
    return base64Encode(pk, sizeof pk);
}

Task<WgKeyPair> generateWgKeyPair() {
    co_return makeWgKeyPair(Random::instance());
}

}  // namespace qx
