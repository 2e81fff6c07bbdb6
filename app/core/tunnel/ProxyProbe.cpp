#include "app/core/tunnel/ProxyProbe.h"

#include "app/core/async/Clock.h"
#include "app/core/async/Deferred.h"
#include "app/core/net/TlsConfig.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace qx {

namespace {

const QString kProxyHost = QStringLiteral("127.0.0.1");

Task<HttpAnswer> qtProbe(Clock* clock, ProxyProbeRequest r) {
    // A fresh client per probe, deleted later: the reply may still be inside its
    // own signal when this coroutine resumes.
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

    QNetworkRequest req(QUrl(QString::fromStdString(r.url)));
    req.setSslConfiguration(tlsConfiguration());
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = nam->get(req);

    Deferred<void> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.resolve(); });
    // The status is all we want: stop at the first byte of a body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, done]() mutable {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) done.resolve();
    });
    Timer connectTimer(*clock);
    Timer deadline(*clock);
    connectTimer.start(r.connectMs, [reply] { reply->abort(); });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&connectTimer] { connectTimer.stop(); });
    deadline.start(r.totalMs, [reply] { reply->abort(); });

    co_await done;
    connectTimer.stop();
    deadline.stop();

    HttpAnswer a;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool aborted = reply->error() == QNetworkReply::OperationCanceledError;
    if (status.isValid() && !aborted) {
        a.ok = true;
        a.status = status.toInt();
    }
    reply->disconnect();
    if (reply->isRunning()) reply->abort();
    nam->deleteLater();  // takes the reply with it
    co_return a;
}

}  // namespace

ProxyProbe qtProxyProbe(Clock& clock) {
    Clock* c = &clock;
    return [c](ProxyProbeRequest r) { return qtProbe(c, std::move(r)); };
}

}  // namespace qx
