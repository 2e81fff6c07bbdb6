/*
 * Puts the kind's name in front of the detail to form what(), so a time-out with the detail
 * "connect" reads "TimeoutException: connect".
 */
#include "app/core/api/TransportError.h"

namespace qx {

TransportError::TransportError(Kind kind, const std::string& detail)
    : std::runtime_error(std::string(typeName(kind)) + ": " + detail), kind_(kind) {}

const char* TransportError::typeName() const { return typeName(kind_); }

const char* TransportError::typeName(Kind kind) {
    switch (kind) {
        case Kind::Timeout: return "TimeoutException";
        case Kind::Socket: return "SocketException";
        case Kind::Client: return "ClientException";
        case Kind::Protocol: return "HttpException";
        case Kind::Tls: return "TlsException";
        case Kind::Other: return "TransportException";
    }
    // Reached only by a value outside the enumerators.
    return "TransportException";
}

}  // namespace qx
