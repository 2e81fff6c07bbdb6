// The simulator's test PKI under wine's rule: a chain whose ECDSA signature has
// a short r or s is one wine 8 cannot verify, so every TLS request of the
// program under wine would fail; fresh folders never get such a chain.
#include "sim/testserver/TestPki.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qx::sim::TestPki;

QByteArray der(unsigned char tag, const QByteArray& content) {
    QByteArray out(1, static_cast<char>(tag));
    const qsizetype n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        out += static_cast<char>(0x82);
        out += static_cast<char>((n >> 8) & 0xff);
        out += static_cast<char>(n & 0xff);
    }
    return out + content;
}

// A certificate whose signature value is r and s as given (hex of the INTEGER contents).
QByteArray withSignature(const QByteArray& tbs, const QByteArray& algorithm, const QByteArray& rHex,
                         const QByteArray& sHex) {
    const QByteArray sig = der(0x30, der(0x02, QByteArray::fromHex(rHex)) + der(0x02, QByteArray::fromHex(sHex)));
    return der(0x30, tbs + algorithm + der(0x03, QByteArray(1, '\0') + sig));
}

TEST(TestPki, WinesRuleOnTheSignatureValue) {
    const QByteArray tbs = der(0x30, QByteArray(40, 'x'));
    const QByteArray ecdsa = der(0x30, der(0x06, QByteArray::fromHex("2a8648ce3d040302")));
    const QByteArray rsa = der(0x30, der(0x06, QByteArray::fromHex("2a864886f70d01010b")) + der(0x05, {}));
    const QByteArray full(32, '\x41'), high = QByteArray(1, '\0') + QByteArray(32, '\xc1'), shortOne(31, '\x41');
    struct Case {
        const char* what;
        QByteArray cert;
        bool verifies;
    } cases[] = {
        {"r and s of 32 bytes", withSignature(tbs, ecdsa, full.toHex(), full.toHex()), true},
        {"a top bit set: 33 bytes with the sign zero", withSignature(tbs, ecdsa, high.toHex(), full.toHex()), true},
        {"r of 31 bytes", withSignature(tbs, ecdsa, shortOne.toHex(), full.toHex()), false},
        {"s of 31 bytes", withSignature(tbs, ecdsa, full.toHex(), shortOne.toHex()), false},
        {"s padded to 32 with a zero", withSignature(tbs, ecdsa, full.toHex(), "00" + shortOne.toHex()), false},
        {"not ECDSA", withSignature(tbs, rsa, shortOne.toHex(), shortOne.toHex()), true},
        {"cut short", withSignature(tbs, ecdsa, full.toHex(), full.toHex()).left(60), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(TestPki::wineVerifiesSignature(c.cert), c.verifies) << c.what;
}

TEST(TestPki, FreshFoldersAlwaysGetAChainWineVerifies) {
    // About one chain in 64 signed at random fails the rule; 24 folders would meet
    // one in three runs out of ten.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (int i = 0; i < 24; ++i) {
        const QString dir = root.filePath(QString::number(i));
        QString error;
        ASSERT_TRUE(TestPki::generate(dir, {QStringLiteral("api.test")}, &error)) << error.toStdString();
        EXPECT_TRUE(TestPki::wineVerifiesFile(dir + QStringLiteral("/ca.crt"))) << i;
        EXPECT_TRUE(TestPki::wineVerifiesFile(dir + QStringLiteral("/server.crt"))) << i;
        // The real certificates are ECDSA: the rule is what keeps them, not another algorithm.
        QFile f(dir + QStringLiteral("/server.crt"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QSslCertificate cert(f.readAll(), QSsl::Pem);
        EXPECT_EQ(cert.publicKey().algorithm(), QSsl::Ec);
    }
}

}  // namespace
