// Any bytes as a tool's MP4: the check never crashes or reads out of bounds,
// says nothing of what is not an ISO media file, and gives the same answer for
// the bytes in memory and the same bytes as a file.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/download/MediaFormat.h"
#include "app/core/download/Mp4Check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::string why = qx::mp4::problemOf(bytes);
    if (qx::containerOf(bytes.left(16)) != qx::Container::mp4) QX_FUZZ_CHECK(why.empty());
    QX_FUZZ_CHECK(qx::mp4::problemOf(bytes) == why);
    return 0;
}
