#pragma once
// Deterministic bytes from the seed, X25519 key pairs and base64 forms (libsodium).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::sim {

using Bytes32 = std::array<unsigned char, 32>;

// BLAKE2b of the seed and a label: the same seed and label always give the same bytes.
Bytes32 derive(std::uint64_t seed, std::string_view label);
std::uint32_t deriveU32(std::uint64_t seed, std::string_view label);
// Lower-case hex of the first n derived bytes (n <= 32).
std::string deriveHex(std::uint64_t seed, std::string_view label, std::size_t n);

struct X25519Pair {
    Bytes32 secret{};
    Bytes32 pub{};
};
// A key pair whose secret comes from derive(seed, label), clamped.
X25519Pair x25519FromSeed(std::uint64_t seed, std::string_view label);

std::string base64(const unsigned char* data, std::size_t n);     // standard, padded
std::string base64Url(const unsigned char* data, std::size_t n);  // URL-safe, no padding
// Strict standard base64 of exactly 32 bytes.
bool decodeKey32(std::string_view text, Bytes32* out);
// Hex of a BLAKE2b hash of text (used to keep tokens out of stored files).
std::string hashHex(std::string_view text);

}  // namespace qx::sim
