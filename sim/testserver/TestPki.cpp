#include "sim/testserver/TestPki.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    return openssl(dir, ca, error) && openssl(dir, csr, error) && openssl(dir, sign, error) &&
           openssl(dir, self, error);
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
