#pragma once
// The one TLS configuration every HTTPS client of the application uses: the
// system's trust store plus, in a development build, the extra CA file of the
// deployment (the local simulator). Certificate errors are never ignored anywhere.
#include <QSslConfiguration>

namespace qx {

QSslConfiguration tlsConfiguration();
// Replaces the configuration (tests trust their own CA this way).
void setTlsConfiguration(const QSslConfiguration& config);
void resetTlsConfiguration();  // back to the deployment's

}  // namespace qx
