// The network memory's stored map from any stored text.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/routing/NetMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(qx::fuzz::asText(data, size));
    const auto map = qx::NetMemory::decode(text);
    for (const auto& [k, v] : map) QX_FUZZ_CHECK(!k.empty());
    // What is kept reads back the same once stored again.
    const auto again = qx::NetMemory::decode(nlohmann::json(map).dump());
    QX_FUZZ_CHECK(again == map);
    return 0;
}
