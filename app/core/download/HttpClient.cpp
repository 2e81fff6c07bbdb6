#include "app/core/download/HttpClient.h"

#include "base/async/Deferred.h"
#include "app/core/net/TlsConfig.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <set>

namespace qx {

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isWebUrl(const std::string& url) { return isWebUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode)); }

namespace detail {

// Servers' cookies are not kept: no request of the downloads carries one that a
// server set earlier.
class NoCookieJar final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct HttpCore {
    HttpCore() { nam->setCookieJar(new NoCookieJar()); }
    QNetworkAccessManager* nam = new QNetworkAccessManager();
    bool closed = false;
    std::set<QNetworkReply*> live;

    ~HttpCore() { nam->deleteLater(); }  // its replies go with it
    void abortAll() {
        auto copy = live;
        for (QNetworkReply* r : copy) r->abort();
    }
};

}  // namespace detail

namespace {

constexpr int kMaxRedirects = 5;
// What Qt may hold of one answer's body before it is written out.
constexpr qint64 kReadBuffer = 256 * 1024;

QNetworkRequest makeRequest(const QUrl& url, const HttpHeaders& headers, QNetworkRequest::RedirectPolicy policy) {
    QNetworkRequest req(url);
    req.setSslConfiguration(tlsConfiguration());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    for (const auto& [k, v] : headers) req.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    return req;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port(-1) == b.port(-1);
}

HttpHeaders withoutCookie(const HttpHeaders& h) {
    HttpHeaders out;
    for (const auto& kv : h)
        if (QString::fromStdString(kv.first).compare(QLatin1String("cookie"), Qt::CaseInsensitive) != 0)
            out.push_back(kv);
    return out;
}

struct OneAnswer {
    HttpResult result;
    QUrl location;  // set for a redirect to follow
};

Task<OneAnswer> getOnce(std::shared_ptr<detail::HttpCore> core, Clock* clock, QUrl url, HttpHeaders headers,
                        std::int64_t timeoutMs, std::int64_t maxBytes) {
    OneAnswer a;
    QNetworkReply* reply = core->nam->get(makeRequest(url, headers, QNetworkRequest::ManualRedirectPolicy));
    // The body is taken as it arrives, up to one byte past the cap, and Qt reads
    // little ahead of it (set now: once the answer has begun, Qt keeps it
    // unbounded): a larger answer is known, and dropped, before much more came in.
    reply->setReadBufferSize(std::min<std::int64_t>(maxBytes + 1, kReadBuffer));
    core->live.insert(reply);
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
    Deferred<void> done;
    // Queued: an abort inside a handler finishes the reply at once, and what the
    // awaiter starts next must not begin while Qt is still inside that reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.resolve(); }, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes, &tooLarge, &body] {
        if (tooLarge) return;
        body += reply->read(maxBytes + 1 - body.size());
        if (body.size() > maxBytes) {
            tooLarge = true;
            body.clear();
            reply->abort();
        }
    });
    Timer deadline(*clock);
    deadline.start(timeoutMs, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    co_await done;
    deadline.stop();
    core->live.erase(reply);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!tooLarge && !timedOut) {
        body += reply->readAll();
        tooLarge = body.size() > maxBytes;
    }
    if (tooLarge) {
        a.result.error = "answer too large";
    } else if (timedOut) {
        a.result.error = "timed out";
    } else if (!status.isValid() || reply->error() == QNetworkReply::OperationCanceledError) {
        a.result.error = reply->errorString().toStdString();
    } else {
        a.result.answered = true;
        a.result.status = status.toInt();
        a.result.body = std::move(body);
        if (isRedirect(a.result.status)) {
            const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (target.isValid()) a.location = url.resolved(target);
        }
    }
    reply->disconnect();
    reply->deleteLater();
    co_return a;
}

struct OneFileAnswer {
    HttpFileResult result;
    QUrl location;
};

// One request whose 200 body goes to a file as it arrives. Everything the
// reply's handlers touch lives in this shared state: aborting from inside a
// handler may finish the request (and end the coroutine) at once.
struct FileGet {
    QFile file;
    bool haveStatus = false;
    bool stopped = false;  // aborted on purpose: the reason is in the flags below
    bool notOk = false;    // any status but 200: its body is not wanted
    bool tooLarge = false;
    bool timedOut = false;
    bool writeFailed = false;
    int status = 0;
    QUrl location;
    std::int64_t written = 0;
    std::int64_t maxBytes = 0;

    // Stopped at once, inside the handler that found the reason, so Qt reads
    // nothing more of it. The reply's end is heard through the loop: what the
    // awaiter starts next (another request to the host) never begins while Qt
    // is still inside this reply's signal.
    void stop(QNetworkReply* reply) {
        if (stopped) return;
        stopped = true;
        reply->abort();
    }
    void take(QNetworkReply* reply) {
        if (stopped) return;
        if (!haveStatus) {
            const QVariant s = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!s.isValid()) return;
            haveStatus = true;
            status = s.toInt();
            if (isRedirect(status)) location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (status != 200) {
                notOk = true;
                return stop(reply);
            }
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                writeFailed = true;
                return stop(reply);
            }
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadBuffer);
            if (chunk.isEmpty()) break;
            if (written + chunk.size() > maxBytes) {
                tooLarge = true;
                written += chunk.size();  // it came in all the same
                return stop(reply);
            }
            if (file.write(chunk) != chunk.size()) {
                writeFailed = true;
                return stop(reply);
            }
            written += chunk.size();
        }
    }
};

Task<OneFileAnswer> getOnceToFile(std::shared_ptr<detail::HttpCore> core, Clock* clock, QUrl url, HttpHeaders headers,
                                  std::int64_t timeoutMs, std::int64_t maxBytes, QString path) {
    auto st = std::make_shared<FileGet>();
    st->file.setFileName(path);
    st->maxBytes = maxBytes;
    QNetworkReply* reply = core->nam->get(makeRequest(url, headers, QNetworkRequest::ManualRedirectPolicy));
    // A bounded read buffer: Qt reads from the socket only as fast as the body
    // is written, so an answer stopped at its cap brought at most this much more
    // (unbounded, Qt read whole bodies of hundreds of MiB before a stop took).
    reply->setReadBufferSize(kReadBuffer);
    core->live.insert(reply);
    Deferred<void> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.resolve(); }, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [st, reply] { st->take(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [st, reply] { st->take(reply); });
    Timer deadline(*clock);
    deadline.start(timeoutMs, [st, reply] {
        st->timedOut = true;
        st->stop(reply);
    });
    co_await done;
    deadline.stop();
    core->live.erase(reply);
    st->take(reply);  // the status when no handler saw it, and the body's tail

    OneFileAnswer a;
    a.result.received = st->written;
    const bool whole = st->haveStatus && !st->stopped && reply->error() == QNetworkReply::NoError;
    if (st->tooLarge) {
        a.result.error = "answer too large";
    } else if (st->timedOut) {
        a.result.error = "timed out";
    } else if (st->writeFailed) {
        a.result.error = "could not write";
    } else if (st->notOk) {
        a.result.answered = true;
        a.result.status = st->status;
        if (st->location.isValid()) a.location = url.resolved(st->location);
    } else if (!whole) {
        a.result.error = reply->errorString().toStdString();
    } else {
        a.result.answered = true;
        a.result.status = st->status;
        a.result.bytes = st->written;
    }
    if (st->file.isOpen()) st->file.close();
    if (!(a.result.answered && a.result.status == 200)) QFile::remove(path);
    reply->disconnect();
    reply->deleteLater();
    co_return a;
}

}  // namespace

HttpClient::HttpClient(Clock& clock) : clock_(clock), core_(std::make_shared<detail::HttpCore>()) {}

HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
    core_->closed = true;
    core_->abortAll();
}

Task<HttpResult> HttpClient::get(std::string url, HttpHeaders headers, std::int64_t timeoutMs, std::int64_t maxBytes) {
    return get(QUrl(QString::fromStdString(url), QUrl::StrictMode), std::move(headers), timeoutMs, maxBytes);
}

Task<HttpResult> HttpClient::get(QUrl url, HttpHeaders headers, std::int64_t timeoutMs, std::int64_t maxBytes) {
    auto core = core_;
    Clock* clock = &clock_;
    QUrl current = std::move(url);
    const std::int64_t start = clock->monotonicMs();
    for (int hop = 0;; ++hop) {
        if (core->closed) {
            HttpResult r;
            r.error = "client closed";
            co_return r;
        }
        if (!isWebUrl(current)) {
            HttpResult r;
            r.error = "not an http(s) URL";
            co_return r;
        }
        const std::int64_t left = timeoutMs - (clock->monotonicMs() - start);
        if (left <= 0) {
            HttpResult r;
            r.error = "timed out";
            co_return r;
        }
        OneAnswer a = co_await getOnce(core, clock, current, headers, left, maxBytes);
        if (a.location.isEmpty() || hop >= kMaxRedirects) {
            HttpResult r = std::move(a.result);
            co_return r;
        }
        if (!sameOrigin(current, a.location)) headers = withoutCookie(headers);
        current = a.location;
    }
}

Task<HttpFileResult> HttpClient::getToFile(std::string url, HttpHeaders headers, std::int64_t timeoutMs,
                                           std::int64_t maxBytes, std::string path) {
    return getToFile(QUrl(QString::fromStdString(url), QUrl::StrictMode), std::move(headers), timeoutMs, maxBytes,
                     std::move(path));
}

Task<HttpFileResult> HttpClient::getToFile(QUrl url, HttpHeaders headers, std::int64_t timeoutMs,
                                           std::int64_t maxBytes, std::string path) {
    auto core = core_;
    Clock* clock = &clock_;
    const QString file = QString::fromStdString(path);
    QUrl current = std::move(url);
    const std::int64_t start = clock->monotonicMs();
    for (int hop = 0;; ++hop) {
        HttpFileResult r;
        if (core->closed) r.error = "client closed";
        else if (!isWebUrl(current)) r.error = "not an http(s) URL";
        else if (timeoutMs - (clock->monotonicMs() - start) <= 0) r.error = "timed out";
        if (!r.error.empty()) {
            QFile::remove(file);
            co_return r;
        }
        const std::int64_t left = timeoutMs - (clock->monotonicMs() - start);
        OneFileAnswer a = co_await getOnceToFile(core, clock, current, headers, left, maxBytes, file);
        if (a.location.isEmpty() || hop >= kMaxRedirects) {
            HttpFileResult out = std::move(a.result);
            co_return out;
        }
        if (!sameOrigin(current, a.location)) headers = withoutCookie(headers);
        current = a.location;
    }
}

struct HttpStream::State {
    std::shared_ptr<detail::HttpCore> core;
    QPointer<QNetworkReply> reply;
    Deferred<HttpHead> head;
    Deferred<StreamEnd> end;
    std::function<bool(const char*, std::int64_t)> sink;
    bool finished = false;
    bool timedOut = false;
    bool sinkFailed = false;
    std::int64_t delivered = 0;
    std::int64_t announced = -1;  // Content-Length of the answer
    TimerId deadline = 0;
    Clock* clock = nullptr;

    void resolveHead() {
        if (head.isSettled() || !reply) return;
        HttpHead h;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !(finished && reply->error() == QNetworkReply::OperationCanceledError)) {
            h.answered = true;
            h.status = status.toInt();
            const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
            if (len.isValid()) h.contentLength = len.toLongLong();
            announced = h.contentLength;
        } else {
            h.error = timedOut ? "timed out" : reply->errorString().toStdString();
        }
        head.resolve(h);
    }
    void drain() {
        if (!sink || !reply || sinkFailed) return;
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(256 * 1024);
            if (chunk.isEmpty()) break;
            delivered += chunk.size();
            if (!sink(chunk.constData(), chunk.size())) {
                sinkFailed = true;
                reply->abort();
                return;
            }
        }
    }
    void settleEnd() {
        if (end.isSettled() || !finished || !sink) return;
        StreamEnd e;
        if (sinkFailed) {
            e.error = "could not write";
        } else if (timedOut) {
            e.error = "timed out";
        } else if (reply && reply->error() != QNetworkReply::NoError) {
            e.error = reply->errorString().toStdString();
        } else if (announced >= 0 && delivered != announced) {
            // The connection closed before the announced length: a cut body.
            e.error = "body ended after " + std::to_string(delivered) + " of " + std::to_string(announced) + " bytes";
        } else {
            e.ok = true;
        }
        end.resolve(e);
    }
};

HttpStream::~HttpStream() { cancel(); }

Task<HttpHead> HttpStream::head() { return s_->head.task(); }

Task<StreamEnd> HttpStream::read(std::function<bool(const char*, std::int64_t)> sink) {
    s_->sink = std::move(sink);
    s_->drain();
    s_->settleEnd();
    return s_->end.task();
}

void HttpStream::cancel() {
    cancelled_ = true;
    if (s_->reply && !s_->finished) s_->reply->abort();
}

std::shared_ptr<HttpStream> HttpClient::stream(std::string url, std::int64_t timeoutMs) {
    auto st = std::make_shared<HttpStream::State>();
    st->core = core_;
    st->clock = &clock_;
    std::shared_ptr<HttpStream> out(new HttpStream(st));
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (core_->closed || !isWebUrl(u)) {
        HttpHead h;
        h.error = core_->closed ? "client closed" : "not an http(s) URL";
        st->head.resolve(h);
        st->end.resolve(StreamEnd{false, h.error});
        st->finished = true;
        return out;
    }
    // Nothing of the page goes along, so Qt may follow redirects itself; a body
    // that arrives compressed would not match its announced length.
    QNetworkRequest req = makeRequest(u, {{"Accept-Encoding", "identity"}}, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(10);
    QNetworkReply* reply = core_->nam->get(req);
    reply->setReadBufferSize(1 << 20);  // the body streams through; memory stays flat
    st->reply = reply;
    core_->live.insert(reply);
    std::weak_ptr<HttpStream::State> weak = st;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        auto s = weak.lock();
        if (!s) return;
        const QVariant status = s->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !isRedirect(status.toInt())) s->resolveHead();
        s->drain();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply] {
        auto s = weak.lock();
        if (!s) return;
        s->finished = true;
        if (s->deadline) s->clock->cancel(s->deadline);
        s->core->live.erase(reply);
        s->resolveHead();
        s->drain();
        s->settleEnd();
        reply->deleteLater();
    });
    if (timeoutMs > 0) {
        st->deadline = clock_.singleShot(timeoutMs, [weak] {
            auto s = weak.lock();
            if (!s || s->finished) return;
            s->deadline = 0;
            s->timedOut = true;
            if (s->reply) s->reply->abort();
        });
    }
    return out;
}

}  // namespace qx
