#include "app/core/desktop/UpdateSignature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace qx {

namespace {

bool fromBase64(const std::string& text, std::vector<unsigned char>& out, std::size_t expected) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') t.push_back(c);
    if (t.empty()) return false;  // the decoder must not be handed an empty buffer
    out.assign(t.size(), 0);
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), t.data(), t.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(len);
    return len == expected;
}

std::string toBase64(const unsigned char* p, std::size_t n) {
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

bool keyOf(const std::string& publicKeyB64, std::vector<unsigned char>& key) {
    return sodium_init() >= 0 && fromBase64(publicKeyB64, key, crypto_sign_PUBLICKEYBYTES) &&
           crypto_core_ed25519_is_valid_point(key.data()) == 1;
}

}  // namespace

bool usableUpdateKey(const std::string& publicKeyB64) {
    std::vector<unsigned char> key;
    return keyOf(publicKeyB64, key);
}

bool verifyStatement(const std::string& statement, const std::string& signatureB64, const std::string& publicKeyB64,
                     std::string* why) {
    std::vector<unsigned char> key, sig;
    if (!keyOf(publicKeyB64, key)) return fail(why, "no valid update signing key");
    if (!fromBase64(signatureB64, sig, crypto_sign_BYTES)) return fail(why, "the signature is not valid text");
    if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(statement.data()),
                                    statement.size(), key.data()) != 0)
        return fail(why, "the signature does not verify");
    return true;
}

UpdateKeyPair makeUpdateKeyPair(const std::string& seed) {
    if (sodium_init() < 0) return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    if (seed.empty()) {
        crypto_sign_keypair(pk, sk);
    } else {
        unsigned char keySeed[crypto_sign_SEEDBYTES];
        crypto_generichash(keySeed, sizeof keySeed, reinterpret_cast<const unsigned char*>(seed.data()), seed.size(),
                           nullptr, 0);
        crypto_sign_seed_keypair(pk, sk, keySeed);
    }
    UpdateKeyPair pair{toBase64(pk, sizeof pk), toBase64(sk, sizeof sk)};
    sodium_memzero(sk, sizeof sk);
    return pair;
}

std::string signStatement(const std::string& statement, const std::string& secretKeyB64) {
    if (sodium_init() < 0) return {};
    std::vector<unsigned char> sk;
    if (!fromBase64(secretKeyB64, sk, crypto_sign_SECRETKEYBYTES)) return {};
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(statement.data()), statement.size(),
                         sk.data());
    sodium_memzero(sk.data(), sk.size());
    return toBase64(sig, sizeof sig);
}

}  // namespace qx
