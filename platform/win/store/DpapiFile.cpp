#include "platform/win/store/DpapiFile.h"

#include <cstdint>

namespace qx::store {

namespace {
constexpr std::string_view kDpapiMagic{"QXDP1\0\0\0", 8};
}

std::string frameDpapiBlob(std::string_view blob) {
    std::string out(kDpapiMagic);
    const auto n = static_cast<std::uint32_t>(blob.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    out.append(blob);
    return out;
}

std::optional<std::string> unframeDpapiBlob(std::string_view file) {
    if (file.size() < kDpapiMagic.size() + 4 || file.substr(0, kDpapiMagic.size()) != kDpapiMagic) return std::nullopt;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[kDpapiMagic.size() + i])) << (8 * i);
    const std::string_view blob = file.substr(kDpapiMagic.size() + 4);
    if (blob.size() != n) return std::nullopt;
    return std::string(blob);
}

}  // namespace qx::store
