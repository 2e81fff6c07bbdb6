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
    // Extra DNS names go into the server certificate. Every signature of the
    // chain is one wine's certificate check verifies. Returns false on failure.
    static bool generate(const QString& dir, const QStringList& extraDnsNames, QString* error);

    // Whether wine 8 verifies the signature of this certificate (DER): it refuses
    // an ECDSA signature whose r or s is shorter than 32 bytes, about one in 128,
    // so a chain signed at random fails now and then there. Other algorithms pass.
    static bool wineVerifiesSignature(const QByteArray& certificateDer);
    // The same for every certificate of a PEM file; false when there is none.
    static bool wineVerifiesFile(const QString& pemFile);
};

}  // namespace qx::sim
