// The QR sign-in's answers from any backend data: read leniently, never
// throwing, and every text valid UTF-8 (the token is stored, the code is drawn).
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/api/QrAnswers.h"
#include "app/core/models/JsonText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json d = qx::json::parseOutside(qx::fuzz::asText(data, size));
    if (d.is_discarded()) return 0;
    const qx::QrCode code = qx::qrCodeFrom(d);
    const qx::QrPollResult poll = qx::qrPollFrom(d);
    for (const std::string* s : {&code.code, &code.sessionId, &poll.code, &poll.status, &poll.token})
        QX_FUZZ_CHECK(!nlohmann::json(*s).dump().empty());
    if (!d.is_object()) QX_FUZZ_CHECK(code.sessionId.empty() && poll.token.empty());
    return 0;
}
