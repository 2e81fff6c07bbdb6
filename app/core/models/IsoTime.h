#pragma once
// ISO 8601 date and time text -> milliseconds since the epoch. A text without an
// offset is local time.
#include <cstdint>
#include <optional>
#include <string>

namespace qx {

std::optional<std::int64_t> parseIsoTimeMs(const std::string& text);

}  // namespace qx
