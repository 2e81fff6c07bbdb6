#pragma once
// The one TLS configuration every HTTPS client of the application uses: the
// system's trust store plus, in a development build, the extra CA file of the
// deployment (the local simulator). Certificate errors are never ignored anywhere.
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace qx {

QSslConfiguration tlsConfiguration();
// Replaces the configuration (tests trust their own CA this way).
void setTlsConfiguration(const QSslConfiguration& config);
void resetTlsConfiguration();  // back to the deployment's

// A one-off request of url (probes, echoes): the TLS configuration above, HTTP/1.1, no redirect followed.
QNetworkRequest directRequest(const QUrl& url);

}  // namespace qx
