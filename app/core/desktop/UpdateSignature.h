#pragma once
// Release archives carry a detached Ed25519 signature (the pre-hashed form, so
// a large archive is checked as it is read), published beside the archive as
// base64 text at the archive's URL + ".sig".
#include <string>

namespace qx {

// True when signatureB64 is a valid signature of the file's bytes by the
// public key (base64 of 32 bytes). A missing file, a bad key or a bad
// signature text is false, with the reason in *why.
bool verifyUpdateArchive(const std::string& path, const std::string& signatureB64, const std::string& publicKeyB64,
                         std::string* why = nullptr);

// The signature text of a file (base64), for the local simulator and tests:
// secretKeyB64 is libsodium's 64-byte Ed25519 secret key. Empty on failure.
std::string signUpdateBytes(const std::string& bytes, const std::string& secretKeyB64);

}  // namespace qx
