#include "app/core/download/Mp4Check.h"

#include "app/core/download/MediaFormat.h"

#include <QFile>

#include <cstdint>
#include <functional>
#include <string>

namespace qx::mp4 {

namespace {

// The movie box is read whole only up to this size; a larger one is taken as it is.
constexpr std::int64_t kMoovCap = 128LL << 20;
constexpr int kMaxDepth = 8;

using ReadAt = std::function<QByteArray(std::int64_t at, std::int64_t n)>;

std::uint64_t be(const char* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

struct Box {
    std::string type;
    std::int64_t at = 0;      // of its header
    std::int64_t header = 8;  // header length
    std::int64_t size = 0;    // whole box; -1: reaches the end of its container
};

// The box header at `at` in data of `end` bytes; false when it is malformed.
bool boxAt(const QByteArray& head, std::int64_t at, std::int64_t end, Box& b) {
    if (head.size() < 8) return false;
    b.at = at;
    b.type.assign(head.constData() + 4, 4);
    const std::uint64_t s = be(head.constData(), 4);
    b.header = 8;
    if (s == 1) {
        if (head.size() < 16) return false;
        const std::uint64_t large = be(head.constData() + 8, 8);
        if (large < 16 || large > static_cast<std::uint64_t>(INT64_MAX)) return false;
        b.header = 16;
        b.size = static_cast<std::int64_t>(large);
    } else if (s == 0) {
        b.size = end - at;
    } else {
        if (s < 8) return false;
        b.size = static_cast<std::int64_t>(s);
    }
    return true;
}

// Chunk offsets inside the movie box (bytes), checked against the file's size.
std::string checkMoov(const QByteArray& moov, std::int64_t fileSize) {
    std::string problem;
    std::function<void(std::int64_t, std::int64_t, int)> walk = [&](std::int64_t from, std::int64_t to, int depth) {
        std::int64_t at = from;
        while (problem.empty() && at + 8 <= to) {
            Box b;
            if (!boxAt(moov.mid(at, 16), at, to, b) || b.size > to - at) {
                problem = "a malformed box in the movie box";
                return;
            }
            const std::int64_t body = at + b.header;
            const std::int64_t end = at + b.size;
            if (depth < kMaxDepth && (b.type == "trak" || b.type == "mdia" || b.type == "minf" || b.type == "stbl"))
                walk(body, end, depth + 1);
            if (b.type == "stco" || b.type == "co64") {
                const int width = b.type == "stco" ? 4 : 8;
                if (end - body < 8) {
                    problem = "a short chunk table";
                    return;
                }
                const std::uint64_t count = be(moov.constData() + body + 4, 4);
                if (count > static_cast<std::uint64_t>((end - body - 8) / width)) {
                    problem = "a chunk table longer than its box";
                    return;
                }
                for (std::uint64_t i = 0; i < count; ++i) {
                    const std::uint64_t off = be(moov.constData() + body + 8 + static_cast<std::int64_t>(i) * width, width);
                    if (off >= static_cast<std::uint64_t>(fileSize)) {
                        problem = "a chunk lies past the end of the file";
                        return;
                    }
                }
            }
            at = end;
        }
    };
    walk(0, moov.size(), 0);
    return problem;
}

std::string problem(std::int64_t size, const ReadAt& read) {
    if (containerOf(read(0, 16)) != Container::mp4) return "";
    bool haveMoov = false;
    std::int64_t at = 0;
    while (at < size) {
        Box b;
        if (size - at < 8 || !boxAt(read(at, 16), at, size, b)) return "the file ends inside a box header";
        if (b.size > size - at) return "the file ends inside its " + b.type + " box";
        if (b.type == "moov") {
            haveMoov = true;
            if (b.size <= kMoovCap) {
                const std::string why = checkMoov(read(at + b.header, b.size - b.header), size);
                if (!why.empty()) return why;
            }
        }
        at += b.size;
    }
    return haveMoov ? "" : "it has no movie box";
}

}  // namespace

std::string problemOf(const QByteArray& bytes) {
    return problem(bytes.size(), [&bytes](std::int64_t at, std::int64_t n) { return bytes.mid(at, n); });
}

std::string problemOfFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "it cannot be read";
    return problem(f.size(), [&f](std::int64_t at, std::int64_t n) {
        if (!f.seek(at)) return QByteArray();
        return f.read(n);
    });
}

}  // namespace qx::mp4
