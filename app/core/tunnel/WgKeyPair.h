#pragma once
// The device's X25519 key pair; only the public half ever leaves the device.
#include "base/async/Task.h"

#include <optional>
#include <string>

namespace qx {

class Random;

struct WgKeyPair {
    std::string privateKey;  // base64 (44 characters) of the clamped 32-byte scalar
    std::string publicKey;   // base64 (44 characters) of the 32-byte public key

    bool operator==(const WgKeyPair&) const = default;
};

// A new key pair from the process-wide random source. Errors of the random
// source or the key computation propagate.
Task<WgKeyPair> generateWgKeyPair();
// The same from a given source (synchronous core of the above).
WgKeyPair makeWgKeyPair(Random& random);
// The public half of a base64 private key (the store keeps the two halves
// consistent with it); nullopt when the text is not the base64 of 32 bytes.
std::optional<std::string> publicKeyOf(const std::string& privateKeyBase64);

// Standard base64 with padding; the strict decoder of a 32-byte key (44 characters).
std::string base64Encode(const unsigned char* data, std::size_t n);
bool base64Decode32(const std::string& text, unsigned char out[32]);

}  // namespace qx
