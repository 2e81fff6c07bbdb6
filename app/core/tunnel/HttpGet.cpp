#include "app/core/tunnel/HttpGet.h"

#include "app/core/net/TlsConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

namespace qx {

namespace {

constexpr qint64 kBodyLimit = 64 * 1024;  // an IP echo is a few bytes

}  // namespace

Task<HttpAnswer> freshClientGet(QNetworkAccessManager* nam, QUrl url, Clock& clock, ReplyLimits limits) {
    // Deleted later: the reply may still be inside its own signal when this
    // coroutine resumes.
    QNetworkReply* reply = nam->get(directRequest(url));
    co_await awaitReply(reply, clock, limits);

    HttpAnswer a;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool aborted = reply->error() == QNetworkReply::OperationCanceledError;
    if (status.isValid() && !aborted) {
        a.ok = true;
        a.status = status.toInt();
        if (!limits.statusIsEnough) a.body = reply->readAll().toStdString();
    }
    reply->disconnect();
    if (reply->isRunning()) reply->abort();
    nam->deleteLater();  // takes the reply with it
    co_return a;
}

HttpGet qtHttpGet(Clock& clock) {
    Clock* c = &clock;
    return [c](std::string url, std::int64_t connectMs, std::int64_t totalMs) {
        ReplyLimits limits;
        limits.totalMs = totalMs;
        limits.connectMs = connectMs;
        limits.bodyLimit = kBodyLimit;
        return freshClientGet(new QNetworkAccessManager(), QUrl(QString::fromStdString(url)), *c, limits);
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
