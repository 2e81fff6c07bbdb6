#pragma once
// QR codes of sign-in links: the module matrix of a text at error correction
// level L in the smallest version that holds it, with the 4-module quiet zone
// around it. No widgets: views paint the matrix.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qx {

struct QrMatrix {
    int size = 0;     // modules per side, quiet zone included
    int version = 0;  // 1..40
    std::vector<std::uint8_t> dark;  // size * size, row by row; 1 = dark module

    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<std::size_t>(y) * size + x] != 0;
    }
};

class QrEncoder {
public:
    static constexpr int kQuietZone = 4;
    // Empty text, or more than a version-40 code holds: nothing.
    static std::optional<QrMatrix> encode(std::string_view text);
};

}  // namespace qx
