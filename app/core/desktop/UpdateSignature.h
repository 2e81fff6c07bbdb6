#pragma once
// The maker's Ed25519 signature of an update statement (UpdateStatement.h): the
// key is base64 of 32 bytes, the signature base64 of 64 bytes over the
// statement's exact bytes.
#include <string>

namespace qx {

// True when the text is a key a signature can be checked with (base64 of a
// valid Ed25519 public key). A build without one never offers an update.
bool usableUpdateKey(const std::string& publicKeyB64);

// True when signatureB64 is the key's signature of the statement; else false
// with the reason in *why.
bool verifyStatement(const std::string& statement, const std::string& signatureB64, const std::string& publicKeyB64,
                     std::string* why = nullptr);

// For the local simulator and tests: a key pair (base64; the secret key is
// libsodium's 64-byte form), random, or made from a seed text when one is given,
// and the signature text of a statement by the secret key (empty on failure).
struct UpdateKeyPair {
    std::string publicKey, secretKey;
};
UpdateKeyPair makeUpdateKeyPair(const std::string& seed = {});
std::string signStatement(const std::string& statement, const std::string& secretKeyB64);

}  // namespace qx
