// The stored connection record from any stored text: nothing, or a start time
// and a server that survive being stored again the way the state stores them.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/state/AppState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(qx::fuzz::asText(data, size));
    const auto record = qx::AppState::parseNhanHam(text);
    QX_FUZZ_CHECK(!record.first || record.second);  // a time only comes with a server
    if (!record.second || !record.first) return 0;
    // As the state writes it back while connected.
    const std::string again =
        "{\"s\":" + record.second->toJson().dump() + ",\"at\":" + std::to_string(*record.first) + "}";
    const auto reread = qx::AppState::parseNhanHam(again);
    QX_FUZZ_CHECK(reread == record);
    return 0;
}
