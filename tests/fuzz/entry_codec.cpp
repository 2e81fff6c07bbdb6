// The store's entry text from any bytes: refused, or exactly the encoding of
// what it decodes to (so nothing read is silently changed or dropped).
#include "tests/fuzz/FuzzSupport.h"

#include "base/store/EntryCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = qx::fuzz::asText(data, size);
    const auto entries = qx::store::decodeEntries(bytes);
    if (!entries) return 0;
    QX_FUZZ_CHECK(qx::store::encodeEntries(*entries) == bytes);
    return 0;
}
