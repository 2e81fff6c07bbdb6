// The one-pass server-list reader (answers and the stored list): it never crashes
// and reads every input exactly as the guarded tree parse with the envelope rules does.
#include "tests/fuzz/FuzzSupport.h"

#include "tests/support/ServerListReference.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = qx::fuzz::asText(data, size);
    for (const bool needAddress : {false, true}) {
        const std::string diff = qx::testing::answerDifference(text, needAddress);
        if (!diff.empty()) std::fprintf(stderr, "readings differ in %s\n", diff.c_str());
        QX_FUZZ_CHECK(diff.empty());
    }
    return 0;
}
