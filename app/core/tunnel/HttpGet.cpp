#include "app/core/tunnel/HttpGet.h"

#include "app/core/async/Clock.h"
#include "app/core/async/Deferred.h"
#include "app/core/net/TlsConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>


namespace qx {

namespace {

constexpr qint64 kBodyLimit = 64 * 1024;  // an IP echo is a few bytes

Task<HttpAnswer> qtGet(Clock* clock, std::string url, std::int64_t connectMs, std::int64_t totalMs) {
    // A fresh client per request, deleted later: the reply may still be inside
    // its own signal when this coroutine resumes.
    auto* nam = new QNetworkAccessManager();
    QNetworkReply* reply = nam->get(directRequest(QUrl(QString::fromStdString(url))));

    Deferred<void> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.resolve(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kBodyLimit) reply->abort();
    });
    Timer connectTimer(*clock);
    Timer deadline(*clock);
    connectTimer.start(connectMs, [reply] { reply->abort(); });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&connectTimer] { connectTimer.stop(); });
    deadline.start(totalMs, [reply] { reply->abort(); });

    co_await done;
    connectTimer.stop();
    deadline.stop();

    HttpAnswer a;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool aborted = reply->error() == QNetworkReply::OperationCanceledError;
    if (status.isValid() && !aborted) {
        a.ok = true;
        a.status = status.toInt();
        a.body = reply->readAll().toStdString();
    }
    reply->disconnect();
    if (reply->isRunning()) reply->abort();
    nam->deleteLater();  // takes the reply with it
    co_return a;
}

}  // namespace

HttpGet qtHttpGet(Clock& clock) {
    Clock* c = &clock;
    return [c](std::string url, std::int64_t connectMs, std::int64_t totalMs) {
        return qtGet(c, std::move(url), connectMs, totalMs);
    };
}

std::optional<std::string> egressFromAnswer(const HttpAnswer& answer) {
    if (!answer.ok || answer.status != 200) return std::nullopt;
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = dec.decode(QByteArrayView(answer.body.data(), static_cast<qsizetype>(answer.body.size())));
    if (dec.hasError()) return std::nullopt;
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 45) return std::nullopt;
    return t.toStdString();
}

}  // namespace qx
