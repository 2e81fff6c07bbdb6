#pragma once
// Plain values the backend client hands out.
#include <QByteArray>
#include <QList>
#include <QPair>

#include <string>

namespace qx {

// One HTTP answer (any status).
struct ApiAnswer {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // as received

    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when missing
};

// The reply of a device registration: what the tunnel needs.
struct DeviceRegistration {
    std::string address;
    std::string serverPublicKey;
    std::string endpoint;
    std::string dns;
    std::string obfs;
    std::string reality;
};

struct QrCode {
    std::string code;
    std::string sessionId;
};

struct QrPollResult {
    std::string code;
    std::string status;
    std::string token;
};

struct GeoIp {
    std::string ip;
    std::string countryCode;  // lower case
    std::string country;
    std::string asn;
};

}  // namespace qx
