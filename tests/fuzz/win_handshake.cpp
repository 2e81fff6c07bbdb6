// The handshake query's output from any tool output: a number or 0.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/tunnel/HandshakeText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string out(qx::fuzz::asText(data, size));
    const std::int64_t v = qx::detail::latestHandshake(out);
    // A number is only taken from output that holds at least a key and a number.
    if (v != 0) QX_FUZZ_CHECK(out.find_first_of("0123456789") != std::string::npos);
    return 0;
}
