#include "platform/linux/store/SealedFile.h"

#include <sodium.h>

#include <stdexcept>

namespace qx::store {

namespace {
constexpr std::string_view kMagic{"QXSB1\0\0\0", 8};
static_assert(crypto_secretbox_KEYBYTES == 32 && crypto_secretbox_NONCEBYTES == 24);
}  // namespace

std::string sealEntries(const SealKey& key, const SealNonce& nonce, const Entries& entries) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    std::string plain = encodeEntries(entries);
    std::string out;
    out.resize(kMagic.size() + nonce.size() + crypto_secretbox_MACBYTES + plain.size());
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    std::copy(nonce.begin(), nonce.end(), p + kMagic.size());
    crypto_secretbox_easy(p + kMagic.size() + nonce.size(), reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), nonce.data(), key.data());
    sodium_memzero(plain.data(), plain.size());
    return out;
}

std::optional<Entries> openEntries(const SealKey& key, std::string_view file) {
    if (sodium_init() < 0) return std::nullopt;
    const std::size_t head = kMagic.size() + crypto_secretbox_NONCEBYTES;
    if (file.size() < head + crypto_secretbox_MACBYTES || file.substr(0, kMagic.size()) != kMagic)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(file.data());
    std::string plain(file.size() - head - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), p + head, file.size() - head,
                                   p + kMagic.size(), key.data()) != 0)
        return std::nullopt;
    auto entries = decodeEntries(plain);
    sodium_memzero(plain.data(), plain.size());
    return entries;
}

}  // namespace qx::store
