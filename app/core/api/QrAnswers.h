#pragma once
// The QR sign-in's two answers as the backend's data gives them: the code to
// show with its session, and a poll's code, status and token. Lenient as every
// backend read is: a member that is missing or null is an empty text.
#include "app/core/api/ApiTypes.h"

#include <nlohmann/json.hpp>

namespace qx {

QrCode qrCodeFrom(const nlohmann::json& data);
QrPollResult qrPollFrom(const nlohmann::json& data);

}  // namespace qx
