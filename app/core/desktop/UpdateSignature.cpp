#include "app/core/desktop/UpdateSignature.h"

#include <QFile>

#include <sodium.h>

#include <cstring>
#include <vector>

namespace qx {

namespace {

bool fromBase64(const std::string& text, std::vector<unsigned char>& out, std::size_t expected) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') t.push_back(c);
    out.assign(t.size(), 0);
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), t.data(), t.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(len);
    return len == expected;
}

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool verifyUpdateArchive(const std::string& path, const std::string& signatureB64, const std::string& publicKeyB64,
                         std::string* why) {
    if (sodium_init() < 0) return fail(why, "the crypto library did not start");
    std::vector<unsigned char> key, sig;
    if (!fromBase64(publicKeyB64, key, crypto_sign_PUBLICKEYBYTES)) return fail(why, "no valid update signing key");
    if (!fromBase64(signatureB64, sig, crypto_sign_BYTES)) return fail(why, "the signature is not valid text");
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return fail(why, "the downloaded archive cannot be read");
    crypto_sign_state st;
    crypto_sign_init(&st);
    std::vector<char> buf(1 << 16);
    qint64 n = 0;
    while ((n = f.read(buf.data(), static_cast<qint64>(buf.size()))) > 0)
        crypto_sign_update(&st, reinterpret_cast<const unsigned char*>(buf.data()), static_cast<unsigned long long>(n));
    if (n < 0) return fail(why, "the downloaded archive cannot be read");
    if (crypto_sign_final_verify(&st, sig.data(), key.data()) != 0) return fail(why, "the signature does not verify");
    return true;
}

std::string signUpdateBytes(const std::string& bytes, const std::string& secretKeyB64) {
    if (sodium_init() < 0) return {};
    std::vector<unsigned char> sk;
    if (!fromBase64(secretKeyB64, sk, crypto_sign_SECRETKEYBYTES)) return {};
    crypto_sign_state st;
    crypto_sign_init(&st);
    crypto_sign_update(&st, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_final_create(&st, sig, nullptr, sk.data());
    sodium_memzero(sk.data(), sk.size());
    std::string out(sodium_base64_ENCODED_LEN(sizeof sig, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace qx
