#include "app/core/qr/QrEncoder.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace qx {

std::optional<QrMatrix> QrEncoder::encode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Version 0 asks for the smallest version; the data goes in as bytes (8-bit mode), so a text
    // with any bytes encodes the same way.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    if (!code) return std::nullopt;
    QrMatrix m;
    m.version = code->version;
    m.size = code->width + 2 * kQuietZone;
    m.dark.assign(static_cast<std::size_t>(m.size) * m.size, 0);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            m.dark[static_cast<std::size_t>(y + kQuietZone) * m.size + (x + kQuietZone)] =
                code->data[y * code->width + x] & 1;
    return m;
}

}  // namespace qx
