/*
 * Keeps one TLS configuration for the process and builds requests from it. It is made from the
 * deployment on first use and then reused until it is replaced or reset; each request takes the
 * configuration current when it is built.
 */
#include "app/core/net/TlsConfig.h"

#include "app/core/config/Deployment.h"

#include <QSslCertificate>
#include <optional>

namespace qx {

namespace {
std::optional<QSslConfiguration>& slot() {
    static std::optional<QSslConfiguration> c;
    return c;
}

QSslConfiguration fromDeployment() {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    const auto& extra = Deployment::current().extraCaFile;
    // An extra authority is trusted in a development build only.
    if (Deployment::overridesAllowed() && !extra.empty()) {
        auto cas = c.caCertificates();
        // setCaCertificates replaces the whole list, so the extra ones are appended to those
        // already there. A path that yields no certificate adds nothing.
        cas += QSslCertificate::fromPath(QString::fromStdString(extra), QSsl::Pem);
        c.setCaCertificates(cas);
    }
    return c;
}
}  // namespace

QSslConfiguration tlsConfiguration() {
    auto& s = slot();
    if (!s) s = fromDeployment();
    return *s;
}

void setTlsConfiguration(const QSslConfiguration& config) { slot() = config; }
// Only empties the slot; the next tlsConfiguration call reads the deployment again.
void resetTlsConfiguration() { slot().reset(); }

QNetworkRequest directRequest(const QUrl& url) {
    QNetworkRequest req(url);
    req.setSslConfiguration(tlsConfiguration());
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A 302 comes back as the reply itself, leaving its target for the caller to judge.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return req;
}

}  // namespace qx
