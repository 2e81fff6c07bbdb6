#pragma once
// Command-line settings of the backend simulator.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qx::sim {

struct SimOptions {
    QString stateDir;            // --state: certificates, logs, accounts (required)
    int port = 0;                // --port: main API port (0 = ephemeral)
    int fallbackPort = 0;        // --fallback-port: second API host (0 = ephemeral, -1 = none)
    int publicPort = 0;          // --public-port: public services and control (0 = ephemeral, -1 = none)
    QString controlDir;          // --control: the fake tunnel tool's control folder
    std::uint64_t seed = 1;      // --seed: the generated world
    QString homeCountry = QStringLiteral("vn");  // --home-country: country of the person's own network
    QString homeIp;              // --home-ip: own public address (default: the caller's address)
    int maxDevices = 5;          // --max-devices
    std::int64_t otpTtlMs = 300'000;     // --otp-ttl-ms
    std::int64_t otpResendMs = 60'000;   // --otp-resend-ms
    std::int64_t qrTtlMs = 120'000;      // --qr-ttl-ms
    QString qgxMode = QStringLiteral("mixed");  // --qgx: awg | reality | mixed
    QString minVersion = QStringLiteral("0.0.30");  // --min-version
    QString updateUrl;           // --update-url
    QString offerVersion = QStringLiteral("0.0.36");  // --offer-version: what the update manifest offers
    bool offerMandatory = false;  // --offer-mandatory
    QString apiDomain;           // --api-domain ("" = the main listener, "none" = leave out)
    bool anonAllowed = true;     // --no-anon turns it off
    QStringList dnsNames;        // --dns-name: extra names in the server certificate
    int wgPortBase = 51820;      // --wg-port-base: tunnel endpoint ports on loopback
    int serverNet = 81;          // --server-net: the servers' addresses are 127.N.*.*
    // Fault knobs that can also be set at start.
    std::int64_t latencyMs = 0;  // --latency
    double errorRate = 0;        // --error-rate (0..1)
    bool mainDown = false;       // --main-down
    bool refuseRegistration = false;  // --refuse-registration
    std::int64_t tokenTtlMs = 0;      // --token-ttl-ms (0 = never)
    bool quiet = false;          // --quiet: nothing on the console but the ports line

    // Parses arguments after the program name. On failure returns nothing and sets *error.
    static std::optional<SimOptions> parse(const QStringList& args, QString* error);
    static QString usage();
};

}  // namespace qx::sim
