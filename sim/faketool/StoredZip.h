// Zip archives stored without compression: written by the simulator's update
// server and the tests, read by the fake tar. Plain standard C++ (header only),
// so the Windows build of the fake tool and its tests use it as well.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qx::fake {

inline std::uint32_t crc32(const std::string& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace zipdetail {
inline void le16(std::string& o, std::uint32_t v) {
    o.push_back(static_cast<char>(v & 0xFF));
    o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void le32(std::string& o, std::uint32_t v) {
    le16(o, v & 0xFFFF);
    le16(o, v >> 16);
}
inline std::uint32_t get16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8);
}
inline std::uint32_t get32(const std::string& s, std::size_t at) { return get16(s, at) | (get16(s, at + 2) << 16); }
}  // namespace zipdetail

// A zip archive of the given files (name, bytes), stored; the names in links
// are symbolic links to their data (made by Unix, mode 0120777).
inline std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files,
                             const std::set<std::string>& links = {}) {
    using zipdetail::le16;
    using zipdetail::le32;
    std::string out, central;
    for (const auto& [name, data] : files) {
        const bool link = links.count(name) > 0;
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        out += std::string("PK\x03\x04", 4);
        le16(out, 20); le16(out, 0x0800); le16(out, 0); le16(out, 0); le16(out, 0x21);  // UTF-8 names, 1980-01-01
        le32(out, crc); le32(out, size); le32(out, size);
        le16(out, static_cast<std::uint32_t>(name.size())); le16(out, 0);
        out += name + data;
        central += std::string("PK\x01\x02", 4);
        le16(central, link ? 0x0314 : 20); le16(central, 20); le16(central, 0x0800); le16(central, 0); le16(central, 0); le16(central, 0x21);
        le32(central, crc); le32(central, size); le32(central, size);
        le16(central, static_cast<std::uint32_t>(name.size())); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0); le32(central, link ? 0xA1FF0000u : 0); le32(central, offset);
        central += name;
    }
    const auto centralAt = static_cast<std::uint32_t>(out.size());
    out += central;
    out += std::string("PK\x05\x06", 4);
    le16(out, 0); le16(out, 0);
    le16(out, static_cast<std::uint32_t>(files.size())); le16(out, static_cast<std::uint32_t>(files.size()));
    le32(out, static_cast<std::uint32_t>(central.size())); le32(out, centralAt);
    le16(out, 0);
    return out;
}

// The entries (name, bytes) of a stored archive, read from its local headers in
// order; nothing when an entry is compressed, sized by a trailing descriptor,
// damaged or cut short.
inline std::optional<std::vector<std::pair<std::string, std::string>>> readStoredZip(const std::string& zip) {
    using zipdetail::get16;
    using zipdetail::get32;
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while (at + 4 <= zip.size() && zip.compare(at, 4, "PK\x03\x04", 4) == 0) {
        if (at + 30 > zip.size()) return std::nullopt;
        const std::uint32_t flags = get16(zip, at + 6), method = get16(zip, at + 8);
        const std::uint32_t crc = get32(zip, at + 14), packed = get32(zip, at + 18), size = get32(zip, at + 22);
        const std::size_t nameLen = get16(zip, at + 26), extraLen = get16(zip, at + 28);
        if ((flags & 0x0008) || method != 0 || packed != size) return std::nullopt;
        const std::size_t dataAt = at + 30 + nameLen + extraLen;
        if (dataAt > zip.size() || zip.size() - dataAt < size) return std::nullopt;
        std::string data = zip.substr(dataAt, size);
        if (crc32(data) != crc) return std::nullopt;
        out.emplace_back(zip.substr(at + 30, nameLen), std::move(data));
        at = dataAt + size;
    }
    if (at + 4 > zip.size() || (zip.compare(at, 4, "PK\x01\x02", 4) != 0 && zip.compare(at, 4, "PK\x05\x06", 4) != 0))
        return std::nullopt;
    return out;
}

}  // namespace qx::fake
