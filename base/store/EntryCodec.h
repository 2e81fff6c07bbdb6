#pragma once
// Plain-text form of the store's entries, shared by the platform backends before
// they seal it. Pure functions: decode never trusts its input.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qx::store {

using Entries = std::map<std::string, std::string>;

// "QXE1", entry count, then (key length, key, value length, value) per entry in
// key order; lengths are 32-bit little-endian.
std::string encodeEntries(const Entries& entries);
// nullopt for anything that encodeEntries cannot have produced (bad magic, short
// or trailing bytes, keys out of order or repeated).
std::optional<Entries> decodeEntries(std::string_view bytes);

}  // namespace qx::store
