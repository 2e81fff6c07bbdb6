#pragma once
// The checksum lists that the tools' publishers release beside their files, in
// the format sha256sum writes: a line per file, 64 hex digits, blanks, an
// optional "*" (binary mode) and the file name. Standard C++ only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

inline constexpr std::size_t kChecksumListLimit = 1 << 20;  // bytes; the lists are a few KiB

// The lower-case SHA-256 that the list gives for fileName (matched exactly);
// none when no line names it, or when two lines give it different sums.
std::optional<std::string> checksumFor(std::string_view list, std::string_view fileName);

// 64 hex digits, in lower case; none for anything else (blanks around are trimmed).
std::optional<std::string> sha256Text(std::string_view text);

}  // namespace qx
