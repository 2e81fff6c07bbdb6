/*
 * Formats a backend error once, at construction, so what() and toString() give the same text.
 */
#include "app/core/api/ApiException.h"

namespace qx {

namespace {
std::string describe(const std::optional<int>& status, const std::string& code, const std::string& message) {
    return "ApiException(" + (status ? std::to_string(*status) : std::string("null")) + "/" + code + "): " + message;
}
}  // namespace

// The base is initialised first, so describe() reads message and code before the members move them
// away.
ApiException::ApiException(std::string message, std::optional<int> status, std::string code, bool fromBackend)
    : std::runtime_error(describe(status, code, message)),
      message_(std::move(message)),
      status_(status),
      code_(std::move(code)),
      fromBackend_(fromBackend) {}

std::string ApiException::toString() const { return what(); }

}  // namespace qx
