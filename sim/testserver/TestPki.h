#pragma once
// Certificates made at test time: a test CA with a server certificate for
// 127.0.0.1/localhost, and an unrelated self-signed one that nothing trusts.
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace qx::sim {

class TestPki {
public:
    // Made once per process in a temporary folder (needs the openssl tool).
    static const TestPki& instance();

    QString folder;          // holds ca.crt, server.crt, server.key, ...
    QString caFile;          // PEM of the test CA
    QSslCertificate ca;
    QSslCertificate serverCert;
    QSslKey serverKey;
    QSslCertificate untrustedCert;  // self-signed, for "refused" tests
    QSslKey untrustedKey;

    // A client configuration that trusts the test CA only.
    QSslConfiguration clientConfig() const;

    // Makes a CA and server certificate in `dir` (used by the simulator too).
    // Extra DNS names go into the server certificate. Returns false on failure.
    static bool generate(const QString& dir, const QStringList& extraDnsNames, QString* error);
};

}  // namespace qx::sim
