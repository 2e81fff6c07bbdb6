#include "app/core/tunnel/ProxyProbe.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QUrl>

#include <memory>

namespace qx {

namespace {

const QString kProxyHost = QStringLiteral("127.0.0.1");

Task<HttpAnswer> qtProbe(Clock* clock, ProxyProbeRequest r) {
    // A fresh client per probe, given over to the request.
    auto* nam = new QNetworkAccessManager();
    nam->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, kProxyHost, static_cast<quint16>(r.proxyPort)));
    // The credentials go only to our own proxy asking for its realm, and only
    // once: a second request for them means they were refused.
    auto offered = std::make_shared<bool>(false);
    const quint16 port = static_cast<quint16>(r.proxyPort);
    const QString user = QString::fromStdString(r.user);
    const QString password = QString::fromStdString(r.password);
    const QString realm = QString::fromStdString(r.realm);
    QObject::connect(nam, &QNetworkAccessManager::proxyAuthenticationRequired, nam,
                     [offered, port, user, password, realm](const QNetworkProxy& proxy, QAuthenticator* auth) {
                         if (*offered || proxy.hostName() != kProxyHost || proxy.port() != port ||
                             auth->realm() != realm)
                             return;
                         *offered = true;
                         auth->setUser(user);
                         auth->setPassword(password);
                     });

    ReplyLimits limits;
    limits.totalMs = r.totalMs;
    limits.connectMs = r.connectMs;
    limits.statusIsEnough = true;  // the status is all we want: stop at the first byte of a body
    return freshClientGet(nam, QUrl(QString::fromStdString(r.url)), *clock, limits);
}

}  // namespace

ProxyProbe qtProxyProbe(Clock& clock) {
    Clock* c = &clock;
    return [c](ProxyProbeRequest r) { return qtProbe(c, std::move(r)); };
}

}  // namespace qx
