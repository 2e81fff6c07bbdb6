#pragma once
// File form of the Windows store: "QXDP1\0\0\0", the blob length (32-bit little
// endian), then the DPAPI blob of the entry text. Pure pair (the sealing itself
// is the system's).
#include <optional>
#include <string>
#include <string_view>

namespace qx::store {

std::string frameDpapiBlob(std::string_view blob);
// The blob, or nullopt when the bytes are not a file of this form.
std::optional<std::string> unframeDpapiBlob(std::string_view file);

}  // namespace qx::store
