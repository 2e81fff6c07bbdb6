// The updater's requests over Qt: the manifest with same-origin redirects only,
// the archive through redirects to any https host (release hosting sends it to a
// download host; the signed statement, not the address, vouches for it), the
// one TLS configuration, deadlines on the injected clock.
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

constexpr int kMaxRedirects = 10;

QNetworkRequest requestFor(const std::string& url, QNetworkRequest::RedirectPolicy policy) {
    QNetworkRequest req(QUrl(QString::fromStdString(url)));
    req.setSslConfiguration(tlsConfiguration());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    req.setMaximumRedirectsAllowed(kMaxRedirects);
    return req;
}

// The transfer itself failed (the connection, a proxy, the HTTP framing), as
// opposed to an error status that the server answered with: a body cut short
// ends in one of these even after its status arrived.
// What Qt may hold of the body before it is written out.
constexpr qint64 kReadBuffer = 256 * 1024;

bool brokeOff(QNetworkReply::NetworkError e) {
    return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied) || e == QNetworkReply::ProtocolFailure;
}

class QtUpdateHttp final : public UpdateHttp {
public:
    explicit QtUpdateHttp(Clock& clock) : clock_(clock) {}

    Task<UpdateAnswer> get(std::string url, std::int64_t totalMs) override {
        QNetworkReply* reply = nam_.get(requestFor(url, QNetworkRequest::SameOriginRedirectPolicy));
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

    Task<DownloadResult> download(std::string url, std::string path, std::int64_t beginMs, std::int64_t maxBytes,
                                  std::int64_t idleMs, std::function<void(double)> progress) override {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("filesystem: cannot write " + path);
        QNetworkReply* reply = nam_.get(requestFor(url, QNetworkRequest::UserVerifiedRedirectPolicy));
        reply->setReadBufferSize(kReadBuffer);
        struct State {
            bool begun = false;
            bool writeFailed = false;
            bool tooLarge = false;
            bool stalled = false;
            QString refusedRedirect;
            qint64 received = 0;
            std::int64_t lastByteMs = 0;
        };
        auto st = std::make_shared<State>();
        Deferred<int> done;  // 0 finished, 1 no answer in time
        QFile* out = &file;
        Clock* clock = &clock_;
        st->lastByteMs = clock->monotonicMs();
        QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, st](const QUrl& to) {
            if (to.scheme() == QLatin1String("https") && !to.host().isEmpty()) {
                emit reply->redirectAllowed();
                return;
            }
            st->refusedRedirect = to.toString(QUrl::RemoveUserInfo);
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, st, out, progress, maxBytes, clock]() {
            st->begun = true;
            st->lastByteMs = clock->monotonicMs();
            while (reply->bytesAvailable() > 0 && !st->tooLarge) {
                const QByteArray piece = reply->read(kReadBuffer);
                if (piece.isEmpty()) break;
                if (st->received + piece.size() > maxBytes) {
                    // Larger than the signed archive: not it, whatever follows.
                    st->tooLarge = true;
                    reply->abort();
                    return;
                }
                if (out->write(piece) != piece.size()) st->writeFailed = true;
                st->received += piece.size();
            }
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > 0 && progress) progress(static_cast<double>(st->received) / static_cast<double>(length));
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [st, clock]() {
            st->begun = true;
            st->lastByteMs = clock->monotonicMs();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.resolve(0); });
        Timer limit(clock_);
        limit.start(beginMs, [st, done]() mutable {
            if (!st->begun) done.resolve(1);
        });
        // Once the answer began: a body that sends nothing for idleMs has stalled.
        Timer idle(clock_);
        const std::int64_t tick = std::max<std::int64_t>(1, std::min<std::int64_t>(idleMs, 1000));
        idle.startPeriodic(tick, [st, reply, clock, idleMs]() {
            if (st->begun && !st->stalled && clock->monotonicMs() - st->lastByteMs >= idleMs) {
                st->stalled = true;
                reply->abort();
            }
        });
        const int how = co_await done;
        limit.stop();
        idle.stop();
        const QString error = reply->errorString();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool failed = brokeOff(reply->error()) || (reply->error() != QNetworkReply::NoError && !status.isValid());
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        const bool flushed = file.flush();
        file.close();
        if (how == 1) throw std::runtime_error("timeout: the update server did not answer");
        if (!st->refusedRedirect.isEmpty())
            throw std::runtime_error("refused: the download was redirected away from https: " +
                                     st->refusedRedirect.toStdString());
        if (st->tooLarge)
            throw std::runtime_error("refused: the download is larger than the signed archive (" +
                                     std::to_string(maxBytes) + " bytes)");
        if (st->stalled)
            throw std::runtime_error("connection: the download stalled (nothing for " + std::to_string(idleMs / 1000) +
                                     " s)");
        if (failed) throw std::runtime_error("connection: " + error.toStdString());
        if (st->writeFailed || !flushed) throw std::runtime_error("filesystem: cannot write " + path);
        co_return DownloadResult{status.toInt(), st->received, length.isValid() ? length.toLongLong() : -1};
    }

private:
    Clock& clock_;
    QNetworkAccessManager nam_;
};

}  // namespace

std::unique_ptr<UpdateHttp> qtUpdateHttp(Clock& clock) { return std::make_unique<QtUpdateHttp>(clock); }

}  // namespace qx
