#pragma once
// File form of the Linux store: "QXSB1\0\0\0", a 24-byte nonce, then the entry
// text sealed with XSalsa20-Poly1305 (libsodium secretbox). Pure pair.
#include "base/store/EntryCodec.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qx::store {

using SealKey = std::array<unsigned char, 32>;
using SealNonce = std::array<unsigned char, 24>;

std::string sealEntries(const SealKey& key, const SealNonce& nonce, const Entries& entries);
// nullopt when the bytes are not a file of this form sealed with this key.
std::optional<Entries> openEntries(const SealKey& key, std::string_view file);

}  // namespace qx::store
