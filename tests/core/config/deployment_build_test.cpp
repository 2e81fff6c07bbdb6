// Built twice (QX_DEVELOPMENT_BUILD 0 and 1): only a development build lets the
// environment move the signed-in traffic to another host or add a trusted CA.
#include "app/core/config/Deployment.h"
#include "app/core/net/TlsConfig.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

using qx::Deployment;

namespace {

// A constant rather than #if, so both branches of the tests compile in either build.
constexpr bool kDevelopment = QX_DEVELOPMENT_BUILD != 0;

// SetUp writes this text to a file and the test parses it directly, so both hold the same
// certificate and can be compared.
constexpr const char* kExtraCa = R"(-----BEGIN CERTIFICATE-----
MIIBlzCCAT2gAwIBAgIUK1dWm8KNbStGIeQO2d96BnzBhJMwCgYIKoZIzj0EAwIw
IDEeMBwGA1UEAwwVUXVvcnZleCBUZXN0IEV4dHJhIENBMCAXDTI2MTIxNjExMzgy
OVoYDzIxMjYxMTIyMTEzODI5WjAgMR4wHAYDVQQDDBVRdW9ydmV4IFRlc3QgRXh0
cmEgQ0EwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAASJVa0Xa99IacDQ5R2zv33+
NUxn4B6ONVgJuR7bgjFl5eL0ZTslKn9j4DVC1EVIdFItqwdiSJVuqQERnM2yxrc3
o1MwUTAdBgNVHQ4EFgQUflwz39WgxJuFZNjxpQ+JuFgBrfUwHwYDVR0jBBgwFoAU
flwz39WgxJuFZNjxpQ+JuFgBrfUwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQD
AgNIADBFAiBWosAnVjH+9SzKfHiQoTkvTSWiLnLo12m62xlB4M2/BgIhAK28rCD6
Bw+KN6DjUHYjpAlFqLp+upWbfpXbVfnz26Xs
-----END CERTIFICATE-----
)";

class DeploymentBuild : public ::testing::Test {
protected:
    // The order matters: the file must exist and the variables be set before fromEnvironment()
    // reads them, and the TLS configuration is reset last so that it follows the new deployment.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        caFile_ = dir_.filePath("extra-ca.pem").toStdString();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(caFile_) << kExtraCa;
        setenv("QX_API_HOST", "evil.example:8443", 1);
        setenv("QX_API_HOST2", "evil2.example", 1);
        setenv("QX_WEB_HOST", "evil.example", 1);
        setenv("QX_CA_FILE", caFile_.c_str(), 1);
        Deployment::setCurrent(Deployment::fromEnvironment());
        qx::resetTlsConfiguration();
    }
    // Environment, deployment and TLS configuration belong to the whole process, so all three are
    // put back for the next test.
    void TearDown() override {
        for (const char* v : {"QX_API_HOST", "QX_API_HOST2", "QX_WEB_HOST", "QX_CA_FILE"}) unsetenv(v);
        Deployment::setCurrent(Deployment::builtIn());
        qx::resetTlsConfiguration();
    }
    static bool trusted(const QSslCertificate& ca) { return qx::tlsConfiguration().caCertificates().contains(ca); }

    QTemporaryDir dir_;
    std::string caFile_;
};

}  // namespace

TEST_F(DeploymentBuild, OverridesCountOnlyInADevelopmentBuild) {
    EXPECT_EQ(Deployment::overridesAllowed(), kDevelopment);
    const Deployment& d = Deployment::current();
    if (kDevelopment) {
        EXPECT_EQ(d.apiHost, "evil.example:8443");
        EXPECT_EQ(d.apiHost2, "evil2.example");
        EXPECT_EQ(d.webHost, "evil.example");
        EXPECT_EQ(d.extraCaFile, caFile_);
    } else {
        // The variables are set here as well, so equality with the built-in values shows that they
        // were ignored.
        const Deployment built = Deployment::builtIn();
        EXPECT_EQ(d.apiHost, built.apiHost);
        EXPECT_EQ(d.apiHost2, built.apiHost2);
        EXPECT_EQ(d.webHost, built.webHost);
        EXPECT_EQ(d.extraCaFile, "");
    }
}

TEST_F(DeploymentBuild, ExtraAuthorityIsTrustedOnlyInADevelopmentBuild) {
    const auto cas = QSslCertificate::fromData(QByteArray(kExtraCa), QSsl::Pem);
    // fromData() gives an empty list for text it cannot parse; this guards front() below.
    ASSERT_EQ(cas.size(), 1);
    EXPECT_EQ(trusted(cas.front()), kDevelopment);

    // Not even a deployment value set in code makes a release build trust it.
    Deployment d = Deployment::builtIn();
    // This bypasses fromEnvironment(), so a release build must also refuse the file where the TLS
    // configuration is made.
    d.extraCaFile = caFile_;
    Deployment::setCurrent(d);
    // Without the reset, the check could see the configuration made before d was set.
    qx::resetTlsConfiguration();
    EXPECT_EQ(trusted(cas.front()), kDevelopment);
}
