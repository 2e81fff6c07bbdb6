/*
 * Fills the two QR structs by position, so the order of the reads must follow the members in
 * ApiTypes.h.
 */
#include "app/core/api/QrAnswers.h"

#include "app/core/models/JsonText.h"

namespace qx {

QrCode qrCodeFrom(const nlohmann::json& d) { return {json::memberText(d, "code"), json::memberText(d, "sessionId")}; }

QrPollResult qrPollFrom(const nlohmann::json& d) {
    return {json::memberText(d, "code"), json::memberText(d, "status"), json::memberText(d, "token")};
}

}  // namespace qx
