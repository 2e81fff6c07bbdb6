#pragma once
// The bytes of an image address for copying it: a "data:" URL decoded here,
// anything else fetched by the caller.
#include <QByteArray>

#include <optional>
#include <string>

namespace qx::browser {

// For a "data:" URL: base64 when the header names it, else percent-decoded
// (as UTF-8 bytes); nullopt without a ",". Not a data URL: nullopt too (see
// isDataUrl).
std::optional<QByteArray> dataUrlBytes(const std::string& url);
bool isDataUrl(const std::string& url);

}  // namespace qx::browser
