// The data models from any JSON: lenient, never fail, and a server survives its
// own round trip through JSON (it is stored that way).
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/models/DeviceInfo.h"
#include "app/core/models/IsoTime.h"
#include "app/core/models/ServerModel.h"
#include "app/core/models/UserModel.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = qx::fuzz::asText(data, size);
    const nlohmann::json j = qx::fuzz::json(text);
    if (j.is_discarded()) {
        (void)qx::parseIsoTimeMs(std::string(text));  // the time reader on the raw text too
        return 0;
    }
    const qx::TextLookup tr = [](const std::string& k) { return k; };
    const std::int64_t nows[] = {0, 1'700'000'000'000, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max()};

    const auto server = qx::ServerModel::fromJson(j);
    const std::string stored = server.toJson().dump();  // strict: must be valid UTF-8
    QX_FUZZ_CHECK(qx::ServerModel::fromJson(nlohmann::json::parse(stored)) == server);
    (void)server.locKey();

    const auto user = qx::UserModel::fromJson(j);
    for (auto now : nows) {
        const double years = user.tenureYears(now);
        QX_FUZZ_CHECK(years >= 0.0);
    }
    (void)user.displayId();

    const auto device = qx::DeviceInfo::fromJson(j);
    for (auto now : nows) (void)device.lastSeen(now, tr);

    // Arrays of them, as the list endpoints send.
    if (j.is_array())
        for (const auto& item : j) {
            (void)qx::ServerModel::fromJson(item);
            (void)qx::DeviceInfo::fromJson(item);
        }
    return 0;
}
