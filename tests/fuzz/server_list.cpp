// The server-list shapes of the list endpoints (also read back from the cache),
// from data as the envelope reader hands it out.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/api/Api.h"
#include "app/core/models/JsonText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json d = qx::json::parseOutside(qx::fuzz::asText(data, size));
    for (const bool needAddress : {false, true}) {
        const auto list = qx::Api::parseServerList(d, needAddress);
        for (const auto& s : list) {
            QX_FUZZ_CHECK(!s.id.empty());
            QX_FUZZ_CHECK(!needAddress || !s.ipAddress.empty());
            (void)s.toJson().dump();
        }
    }
    return 0;
}
