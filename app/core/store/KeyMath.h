#pragma once
// X25519 helpers the store needs to keep the two stored halves consistent.
#include "app/core/tunnel/WgKeyPair.h"

#include <optional>
#include <string>

namespace qx::store {

// The public half belonging to a base64 private key; nullopt when the text is not
// the base64 of 32 bytes.
std::optional<std::string> publicKeyOf(const std::string& privateKeyBase64);

// A fresh pair from qx::Random (clamped scalar, public = X25519(priv, 9)).
WgKeyPair makeX25519Pair();

}  // namespace qx::store
