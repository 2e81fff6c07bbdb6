#pragma once
// A request that got no HTTP answer: time-out, socket, client, protocol, TLS or
// other failure. Only the first four count as network errors (worth a retry).
#include <stdexcept>
#include <string>

namespace qx {

class TransportError : public std::runtime_error {
public:
    enum class Kind { Timeout, Socket, Client, Protocol, Tls, Other };

    TransportError(Kind kind, const std::string& detail);

    Kind kind() const { return kind_; }
    bool isTimeout() const { return kind_ == Kind::Timeout; }
    bool isNetwork() const { return kind_ != Kind::Tls && kind_ != Kind::Other; }
    // The name written into the debug lines ("kq=").
    const char* typeName() const;
    static const char* typeName(Kind kind);

private:
    Kind kind_;
};

}  // namespace qx
