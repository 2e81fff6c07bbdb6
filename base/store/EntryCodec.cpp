/*
 * Packs a sorted map into one length-prefixed byte string and reads it back strictly. Both
 * directions share one 32-bit layout. The readers take the view by reference and cut off what they
 * consumed, so decodeEntries calls them in sequence and needs no offset of its own.
 */
#include "base/store/EntryCodec.h"

#include <cstdint>

namespace qx::store {

namespace {
constexpr std::string_view kMagic = "QXE1";

void putU32(std::string& out, std::size_t v) {
    const auto x = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
}

bool getU32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    v = 0;
    // Without the step through unsigned char, a byte such as 0xFF could be sign-extended over the
    // higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

bool getBytes(std::string_view& in, std::string& out) {
    std::uint32_t n = 0;
    // getU32 has already removed the prefix, so n is compared with the bytes that really follow
    // it.
    if (!getU32(in, n) || in.size() < n) return false;
    out.assign(in.substr(0, n));
    in.remove_prefix(n);
    return true;
}
}  // namespace

std::string encodeEntries(const Entries& entries) {
    std::size_t size = kMagic.size() + 4;
    for (const auto& [k, v] : entries) size += 8 + k.size() + v.size();
    std::string out;
    out.reserve(size);
    out.append(kMagic);
    putU32(out, entries.size());
    for (const auto& [k, v] : entries) {
        putU32(out, k.size());
        out.append(k);
        putU32(out, v.size());
        out.append(v);
    }
    return out;
}

std::optional<Entries> decodeEntries(std::string_view in) {
    if (in.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    in.remove_prefix(kMagic.size());
    std::uint32_t count = 0;
    if (!getU32(in, count)) return std::nullopt;
    // Each entry takes at least 8 bytes: a count beyond that is a lie.
    if (count > in.size() / 8) return std::nullopt;
    Entries out;
    std::string key, value;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!getBytes(in, key) || !getBytes(in, value)) return std::nullopt;
        // Strictly rising keys rule out duplicates and make the end the right hint for the
        // insertion.
        if (!out.empty() && !(out.rbegin()->first < key)) return std::nullopt;
        out.emplace_hint(out.end(), key, value);
    }
    if (!in.empty()) return std::nullopt;
    return out;
}

}  // namespace qx::store
