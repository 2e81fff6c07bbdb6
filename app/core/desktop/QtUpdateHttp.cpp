// The updater's requests over Qt: same-origin redirects only, the one TLS
// configuration, deadlines on the injected clock.
#include "base/async/Clock.h"
#include "base/async/Deferred.h"
#include "app/core/desktop/UpdateHttp.h"
#include "app/core/net/ReplyWait.h"
#include "app/core/net/TlsConfig.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <stdexcept>

namespace qx {

namespace {

QNetworkRequest requestFor(const std::string& url) {
    QNetworkRequest req(QUrl(QString::fromStdString(url)));
    req.setSslConfiguration(tlsConfiguration());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return req;
}

// The transfer itself failed (the connection, a proxy, the HTTP framing), as
// opposed to an error status that the server answered with: a body cut short
// ends in one of these even after its status arrived.
bool brokeOff(QNetworkReply::NetworkError e) {
    return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied) || e == QNetworkReply::ProtocolFailure;
}

class QtUpdateHttp final : public UpdateHttp {
public:
    explicit QtUpdateHttp(Clock& clock) : clock_(clock) {}

    Task<UpdateAnswer> get(std::string url, std::int64_t totalMs) override {
        QNetworkReply* reply = nam_.get(requestFor(url));
        const bool late = co_await awaitReply(reply, clock_, ReplyLimits{.totalMs = totalMs});
        const bool inTime = !late;
        UpdateAnswer a;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (inTime && status.isValid() && reply->error() == QNetworkReply::NoError) {
            a.ok = true;
            a.status = status.toInt();
            a.body = reply->readAll().toStdString();
        } else if (inTime && status.isValid()) {
            a.ok = true;  // 4xx/5xx arrive as reply errors but are answers
            a.status = status.toInt();
        }
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        co_return a;
    }

    Task<DownloadResult> download(std::string url, std::string path, std::int64_t beginMs,
                                  std::function<void(double)> progress) override {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("filesystem: cannot write " + path);
        QNetworkReply* reply = nam_.get(requestFor(url));
        struct State {
            bool begun = false;
            bool writeFailed = false;
            qint64 received = 0;
        };
        auto st = std::make_shared<State>();
        Deferred<int> done;  // 0 finished, 1 no answer in time
        QFile* out = &file;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, st, out, progress]() {
            st->begun = true;
            const QByteArray piece = reply->readAll();
            if (out->write(piece) != piece.size()) st->writeFailed = true;
            st->received += piece.size();
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > 0 && progress) progress(static_cast<double>(st->received) / static_cast<double>(length));
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [st]() { st->begun = true; });
        QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.resolve(0); });
        Timer limit(clock_);
        limit.start(beginMs, [st, done]() mutable {
            if (!st->begun) done.resolve(1);
        });
        const int how = co_await done;
        limit.stop();
        const QString error = reply->errorString();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool failed = brokeOff(reply->error()) || (reply->error() != QNetworkReply::NoError && !status.isValid());
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        const bool flushed = file.flush();
        file.close();
        if (how == 1) throw std::runtime_error("timeout: the update server did not answer");
        if (failed) throw std::runtime_error("connection: " + error.toStdString());
        if (st->writeFailed || !flushed) throw std::runtime_error("filesystem: cannot write " + path);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        co_return DownloadResult{status.toInt(), st->received, length.isValid() ? length.toLongLong() : -1};
    }

private:
    Clock& clock_;
    QNetworkAccessManager nam_;
};

}  // namespace

std::unique_ptr<UpdateHttp> qtUpdateHttp(Clock& clock) { return std::make_unique<QtUpdateHttp>(clock); }

}  // namespace qx
