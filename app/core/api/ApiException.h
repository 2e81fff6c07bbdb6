#pragma once
// The one error of the backend client: a message for the person, the HTTP status
// when an answer arrived, the backend's code, and whether the backend made it.
#include <optional>
#include <stdexcept>
#include <string>

namespace qx {

class ApiException : public std::runtime_error {
public:
    ApiException(std::string message, std::optional<int> status = std::nullopt, std::string code = {},
                 bool fromBackend = false);

    const std::string& message() const { return message_; }
    std::optional<int> status() const { return status_; }
    const std::string& code() const { return code_; }
    bool fromBackend() const { return fromBackend_; }
    // "ApiException(<status or null>/<code>): <message>"
    std::string toString() const;

private:
    std::string message_;
    std::optional<int> status_;
    std::string code_;
    bool fromBackend_;
};

}  // namespace qx
