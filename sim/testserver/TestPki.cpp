#include "sim/testserver/TestPki.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>
#include <stdexcept>

namespace qx::sim {

namespace {

bool openssl(const QString& dir, const QStringList& args, QString* error) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (tool.isEmpty()) {
        if (error) *error = QStringLiteral("openssl not found");
        return false;
    }
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        if (error) *error = QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// One DER element at `at`: its tag, and where its content starts and ends.
struct Der {
    unsigned char tag = 0;
    qsizetype begin = 0, end = 0;
};

std::optional<Der> readDer(const QByteArray& d, qsizetype at, qsizetype limit) {
    if (at + 2 > limit) return std::nullopt;
    Der e;
    e.tag = static_cast<unsigned char>(d[at]);
    qsizetype len = static_cast<unsigned char>(d[at + 1]);
    qsizetype p = at + 2;
    if (len & 0x80) {
        const int n = static_cast<int>(len & 0x7f);
        if (n == 0 || n > 4 || p + n > limit) return std::nullopt;
        len = 0;
        for (int i = 0; i < n; ++i) len = (len << 8) | static_cast<unsigned char>(d[p + i]);
        p += n;
    }
    if (len > limit - p) return std::nullopt;
    e.begin = p;
    e.end = p + len;
    return e;
}

// The size of a DER INTEGER's value without its sign-padding zero bytes.
qsizetype magnitude(const QByteArray& d, const Der& i) {
    qsizetype p = i.begin;
    while (p < i.end && d[p] == 0) ++p;
    return i.end - p;
}

const QStringList kEc = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

}  // namespace

bool TestPki::generate(const QString& dir, const QStringList& extraDnsNames, QString* error) {
    QDir().mkpath(dir);
    QString san = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
    for (const auto& n : extraDnsNames) san += QStringLiteral(",DNS:") + n;
    {
        QFile ext(dir + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write((san + QStringLiteral("\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")).toUtf8());
    }
    QStringList ca = {QStringLiteral("req"), QStringLiteral("-x509")};
    ca << kEc << QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                             QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("30"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=Quorvex Test CA"),
                             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                             QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
    QStringList csr = {QStringLiteral("req")};
    csr << kEc << QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                              QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")};
    const QStringList sign = {QStringLiteral("x509"),     QStringLiteral("-req"),      QStringLiteral("-in"),
                              QStringLiteral("server.csr"), QStringLiteral("-CA"),     QStringLiteral("ca.crt"),
                              QStringLiteral("-CAkey"),   QStringLiteral("ca.key"),    QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-out"),     QStringLiteral("server.crt"), QStringLiteral("-days"),
                              QStringLiteral("30"),       QStringLiteral("-extfile"),  QStringLiteral("server.ext")};
    QStringList self = {QStringLiteral("req"), QStringLiteral("-x509")};
    self << kEc << QStringList{QStringLiteral("-keyout"), QStringLiteral("untrusted.key"), QStringLiteral("-out"),
                               QStringLiteral("untrusted.crt"), QStringLiteral("-days"), QStringLiteral("30"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                               san};
    // A signature wine cannot verify is made again: each signing draws a new one.
    auto signedForWine = [&](const QStringList& args, const QString& file) {
        for (int attempt = 0; attempt < 32; ++attempt) {
            if (!openssl(dir, args, error)) return false;
            if (wineVerifiesFile(dir + QLatin1Char('/') + file)) return true;
        }
        if (error) *error = file + QStringLiteral(": no signature wine verifies in 32 tries");
        return false;
    };
    return signedForWine(ca, QStringLiteral("ca.crt")) && openssl(dir, csr, error) &&
           signedForWine(sign, QStringLiteral("server.crt")) && openssl(dir, self, error);
}

bool TestPki::wineVerifiesSignature(const QByteArray& der) {
    // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue BIT STRING }
    const auto cert = readDer(der, 0, der.size());
    if (!cert || cert->tag != 0x30) return false;
    const auto tbs = readDer(der, cert->begin, cert->end);
    if (!tbs || tbs->tag != 0x30) return false;
    const auto algorithm = readDer(der, tbs->end, cert->end);
    if (!algorithm || algorithm->tag != 0x30) return false;
    const auto oid = readDer(der, algorithm->begin, algorithm->end);
    if (!oid || oid->tag != 0x06) return false;
    // ecdsa-with-SHA* is 1.2.840.10045.4.3.*
    static const QByteArray kEcdsa = QByteArray::fromHex("2a8648ce3d0403");
    if (!der.mid(oid->begin, oid->end - oid->begin).startsWith(kEcdsa)) return true;
    const auto bits = readDer(der, algorithm->end, cert->end);
    if (!bits || bits->tag != 0x03 || bits->end - bits->begin < 1 || der[bits->begin] != 0) return false;
    // ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER }
    const auto value = readDer(der, bits->begin + 1, bits->end);
    if (!value || value->tag != 0x30) return false;
    const auto r = readDer(der, value->begin, value->end);
    if (!r || r->tag != 0x02) return false;
    const auto sv = readDer(der, r->end, value->end);
    if (!sv || sv->tag != 0x02) return false;
    return magnitude(der, *r) == 32 && magnitude(der, *sv) == 32;
}

bool TestPki::wineVerifiesFile(const QString& pemFile) {
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const auto certs = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
    if (certs.isEmpty()) return false;
    for (const QSslCertificate& c : certs)
        if (!wineVerifiesSignature(c.toDer())) return false;
    return true;
}

const TestPki& TestPki::instance() {
    static const TestPki pki = [] {
        static QTemporaryDir tmp;  // removed at process exit
        TestPki p;
        p.folder = tmp.path();
        QString error;
        if (!generate(p.folder, {}, &error)) throw std::runtime_error("test PKI: " + error.toStdString());
        p.caFile = p.folder + QStringLiteral("/ca.crt");
        p.ca = QSslCertificate(readFile(p.caFile), QSsl::Pem);
        p.serverCert = QSslCertificate(readFile(p.folder + QStringLiteral("/server.crt")), QSsl::Pem);
        p.serverKey = QSslKey(readFile(p.folder + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
        p.untrustedCert = QSslCertificate(readFile(p.folder + QStringLiteral("/untrusted.crt")), QSsl::Pem);
        p.untrustedKey = QSslKey(readFile(p.folder + QStringLiteral("/untrusted.key")), QSsl::Ec, QSsl::Pem);
        return p;
    }();
    return pki;
}

QSslConfiguration TestPki::clientConfig() const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates({ca});
    return c;
}

}  // namespace qx::sim
