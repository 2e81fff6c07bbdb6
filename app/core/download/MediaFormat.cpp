#include "app/core/download/MediaFormat.h"

#include <QFile>

#include <cstdint>

namespace qx {

namespace {

std::uint32_t be32(const QByteArray& b, int at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

bool isMp4(const QByteArray& b) {
    if (b.size() < 8) return false;
    const std::uint32_t size = be32(b, 0);
    if (size != 1 && size < 8) return false;
    static const char* const kBoxes[] = {"ftyp", "styp", "moof", "moov", "sidx", "free", "skip",
                                         "mdat", "prft", "emsg", "uuid", "wide"};
    const QByteArray type = b.mid(4, 4);
    for (const char* box : kBoxes)
        if (type == box) return true;
    return false;
}

bool isTs(const QByteArray& b) {
    if (b.size() < 188 || b[0] != 0x47) return false;
    for (int at = 188; at < b.size() && at <= 376; at += 188)
        if (b[at] != 0x47) return false;
    return true;
}

// ADTS AAC, behind the ID3 tag that packed audio segments start with.
bool isAdts(const QByteArray& b) {
    int at = 0;
    if (b.startsWith("ID3") && b.size() >= 10) {
        std::int64_t size = 0;
        for (int i = 6; i < 10; ++i) {
            const auto c = static_cast<unsigned char>(b[i]);
            if (c & 0x80) return false;  // not a syncsafe size
            size = (size << 7) | c;
        }
        at = static_cast<int>(10 + size);
    }
    if (at + 2 > b.size()) return false;
    return static_cast<unsigned char>(b[at]) == 0xFF && (static_cast<unsigned char>(b[at + 1]) & 0xF6) == 0xF0;
}

}  // namespace

Container containerOf(const QByteArray& head) {
    if (isTs(head)) return Container::mpegts;
    if (isMp4(head)) return Container::mp4;
    if (isAdts(head)) return Container::adts;
    return Container::unknown;
}

Container containerOfFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return Container::unknown;
    return containerOf(f.read(8192));
}

std::string ffmpegFormat(Container c) {
    switch (c) {
        case Container::mpegts: return "mpegts";
        case Container::mp4: return "mov";
        case Container::adts: return "aac";
        case Container::unknown: break;
    }
    return "";
}

}  // namespace qx
