// A tool publisher's checksum list, any text, and a file name drawn from the
// same input: what it yields is one well-formed sum, and only for a name the list has.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/download/ToolChecksums.h"

// Fields: the list, the file name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 2);
    const std::optional<std::string> sum = qx::checksumFor(f[0], f[1]);
    if (sum) {
        QX_FUZZ_CHECK(sum->size() == 64);
        QX_FUZZ_CHECK(sum->find_first_not_of("0123456789abcdef") == std::string::npos);
        QX_FUZZ_CHECK(!f[1].empty() && f[0].find(f[1]) != std::string::npos);
        QX_FUZZ_CHECK(qx::sha256Text(*sum) == sum);
    }
    const std::optional<std::string> text = qx::sha256Text(f[0]);
    if (text) QX_FUZZ_CHECK(text->size() == 64);
    return 0;
}
