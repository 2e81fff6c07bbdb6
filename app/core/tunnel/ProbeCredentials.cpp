#include "app/core/tunnel/ProbeCredentials.h"

#include "app/core/util/Random.h"

#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>

namespace qx {

namespace {
constexpr const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kPasswordLength = 24;
}  // namespace

std::string toBase36(std::uint64_t value) {
    std::string out;
    do {
        out.push_back(kDigits[value % 36]);
        value /= 36;
    } while (value);
    std::reverse(out.begin(), out.end());
    return out;
}

ProbeCredentials makeProbeCredentials(Random& random) {
    ProbeCredentials c;
    std::uint32_t n = 0;  // all 2^32 values are equally likely
    random.fill(reinterpret_cast<std::uint8_t*>(&n), sizeof n);
    c.user = "qx" + toBase36(n);
    c.password.reserve(kPasswordLength);
    for (int i = 0; i < kPasswordLength; ++i) c.password.push_back(kDigits[random.below(36)]);
    return c;
}

bool loopbackPortBinds(int port) {
    if (port <= 0 || port > 65535) return false;
    QTcpServer server;
    const bool ok = server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    server.close();
    return ok;
}

}  // namespace qx
