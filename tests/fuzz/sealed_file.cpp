// The sealed Linux store file: random bytes, damaged or truncated files and
// sealed garbage all give "not a store file" or entries, never more.
#include "tests/fuzz/FuzzSupport.h"

#include "base/store/EntryCodec.h"
#include "platform/linux/store/SealedFile.h"

#include <sodium.h>

namespace {

const qx::store::SealKey kKey = [] {
    qx::store::SealKey k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(i * 7 + 1);
    return k;
}();
const qx::store::SealNonce kNonce = [] {
    qx::store::SealNonce n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<unsigned char>(i * 3 + 5);
    return n;
}();

// The file form around any plain text, as a writer with the right key would make it.
std::string sealRaw(std::string_view plain) {
    std::string out("QXSB1\0\0\0", 8);
    out.append(reinterpret_cast<const char*>(kNonce.data()), kNonce.size());
    std::string box(crypto_secretbox_MACBYTES + plain.size(), '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()), reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), kNonce.data(), kKey.data());
    return out + box;
}

}  // namespace

// First byte: 0 the rest is the file; 1 the rest is sealed as the plain text;
// 2 a real file of the rest's entries, cut and with one byte flipped where the
// next bytes say.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (sodium_init() < 0) return 0;
    if (size == 0) {
        QX_FUZZ_CHECK(!qx::store::openEntries(kKey, {}));
        return 0;
    }
    const auto rest = qx::fuzz::asText(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            (void)qx::store::openEntries(kKey, rest);
            break;
        }
        case 1: {
            const auto opened = qx::store::openEntries(kKey, sealRaw(rest));
            QX_FUZZ_CHECK(opened == qx::store::decodeEntries(rest));
            break;
        }
        default: {
            if (rest.size() < 4) break;
            const std::size_t cut = static_cast<unsigned char>(rest[0]) | (static_cast<unsigned char>(rest[1]) << 8);
            const std::size_t flip = static_cast<unsigned char>(rest[2]) | (static_cast<unsigned char>(rest[3]) << 8);
            qx::store::Entries e;
            const auto f = qx::fuzz::fields(rest.substr(4), 8);
            for (std::size_t i = 0; i + 1 < f.size(); i += 2) e[f[i]] = f[i + 1];
            std::string file = qx::store::sealEntries(kKey, kNonce, e);
            QX_FUZZ_CHECK(qx::store::openEntries(kKey, file) == e);
            if (cut < file.size()) {
                QX_FUZZ_CHECK(!qx::store::openEntries(kKey, std::string_view(file).substr(0, cut)));
            }
            if (flip < file.size() * 8) {
                file[flip / 8] = static_cast<char>(file[flip / 8] ^ (1 << (flip % 8)));
                QX_FUZZ_CHECK(!qx::store::openEntries(kKey, file));
            }
            qx::store::SealKey other = kKey;
            other[0] ^= 1;
            QX_FUZZ_CHECK(!qx::store::openEntries(other, qx::store::sealEntries(kKey, kNonce, e)));
            break;
        }
    }
    return 0;
}
