#pragma once
// Port and credentials of the split-routing engine's local proxy inbound. They
// live only in memory and in the engine file; never log them.
#include <cstdint>
#include <functional>
#include <string>

namespace qx {

class Random;

struct ProbeCredentials {
    std::string user;      // "qx" + a 32-bit number in base 36
    std::string password;  // 24 base-36 characters
};

ProbeCredentials makeProbeCredentials(Random& random);
std::string toBase36(std::uint64_t value);

// Whether a listening TCP socket can be bound on 127.0.0.1 at port (closed at once).
using PortProbe = std::function<bool(int port)>;
bool loopbackPortBinds(int port);

}  // namespace qx
