#include "app/core/api/Api.h"

#include "app/core/api/ApiConfig.h"
#include "app/core/api/KetNoi.h"
#include "base/log/DebugLog.h"
#include "app/core/net/ReplyWait.h"
#include "app/core/net/TlsConfig.h"

#include <QNetworkReply>
#include <QUrl>

#include <stdexcept>

namespace qx {

namespace {

using Kind = TransportError::Kind;

Kind kindOf(QNetworkReply::NetworkError e) {
    switch (e) {
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError: return Kind::Timeout;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::UnknownProxyError: return Kind::Socket;
        case QNetworkReply::OperationCanceledError: return Kind::Client;  // the connection was closed under it
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::ProtocolFailure: return Kind::Protocol;
        case QNetworkReply::SslHandshakeFailedError: return Kind::Tls;
        default: return Kind::Other;
    }
}

// Qt reports an HTTP error status as a reply error too: such a reply is an
// answer. Any other error once the status line arrived (a reset or a close in
// the middle of the body, a broken chunk, a redirect loop or a redirect to
// another origin, which Qt reports with the 3xx status) means the transfer
// itself failed.
bool transferFailed(QNetworkReply::NetworkError e) {
    if (e == QNetworkReply::NoError) return false;
    const int code = static_cast<int>(e);
    const bool content = code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError;
    const bool server = code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError;
    const bool badRequest = e == QNetworkReply::ProtocolInvalidOperationError;  // Qt's name for a 400
    return !(content || server || badRequest);
}

// The path as it may appear in a debug line: no query, no device id.
std::string logPath(std::string p) {
    if (const auto q = p.find('?'); q != std::string::npos) p.resize(q);
    const std::string marker = "/devices/";
    if (const auto at = p.find(marker); at != std::string::npos) {
        const auto segStart = at + marker.size();
        const auto segEnd = p.find('/', segStart);
        const auto segLen = (segEnd == std::string::npos ? p.size() : segEnd) - segStart;
        if (segLen > 0) p.replace(segStart, segLen, ":id");
    }
    return p;
}

std::string cleanDeviceName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        if (c >= 0x20 && c <= 0x7E) out += static_cast<char>(c);
    const auto b = out.find_first_not_of(' ');
    if (b == std::string::npos) return "Mobile";
    const auto e = out.find_last_not_of(' ');
    return out.substr(b, e - b + 1);
}

}  // namespace

QByteArray ApiAnswer::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

Api::Api(ApiOptions options) : opt_(std::move(options)), alive_(std::make_shared<bool>(true)) {
    if (!opt_.store) throw std::invalid_argument("Api needs a token store");
    if (!opt_.tls) opt_.tls = tlsConfiguration();
    pooled_ = newConn();
}

Api::~Api() {
    *alive_ = false;
    // Requests still running never report back into a dead client.
    for (auto& c : retired_) {
        if (c->forceCloseTimer) clock().cancel(c->forceCloseTimer);
        c->closeSilently();
    }
    for (const auto& c : oneShots_) c->closeSilently();
    for (const auto& c : probes_) c->closeSilently();
    pooled_->closeSilently();
}

Clock& Api::clock() const { return opt_.clock ? *opt_.clock : Clock::instance(); }
std::int64_t Api::now() const { return clock().monotonicMs(); }
Api::Conn Api::newConn() const { return std::make_shared<detail::KetNoi>(); }

Task<Api::Headers> Api::_headers(bool auth, bool contentType) {
    Headers h;
    h.emplace_back("deviceId", QByteArray::fromStdString(opt_.store->deviceId()));
    h.emplace_back("os", "windows");
    h.emplace_back("version", QByteArray::fromStdString(opt_.identity.version()));
    h.emplace_back("deviceName", QByteArray::fromStdString(cleanDeviceName(opt_.identity.name())));
    h.emplace_back("deviceType", QByteArray::fromStdString(opt_.identity.type()));
    if (contentType) h.emplace_back("Content-Type", "application/json");
    if (auth) {
        std::optional<std::string> token = co_await opt_.store->token();
        if (token && !token->empty()) h.emplace_back("Authorization", QByteArray::fromStdString("Bearer " + *token));
    }
    co_return h;
}

QByteArray Api::_bodyWithDevice(Json body) const {
    if (!body.is_object()) body = Json::object();
    body["deviceId"] = opt_.store->deviceId();
    return QByteArray::fromStdString(body.dump());
}

Task<Api::Outcome> Api::_perform(Conn conn, QByteArray method, std::string url, Headers headers, QByteArray body,
                                 std::int64_t limitMs) {
    QNetworkRequest rq(QUrl(QString::fromStdString(url)));
    rq.setSslConfiguration(*opt_.tls);
    rq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    rq.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    rq.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                    static_cast<int>(detail::KetNoi::kReuseMs / 1000));
    for (const auto& [k, v] : headers) rq.setRawHeader(k, v);

    QNetworkReply* reply = conn->start(rq, method, body);
    if (!reply) co_return Outcome{std::nullopt, Kind::Client, "connection closed"};

    ++inFlight_;
    ReplyLimits limits;
    limits.totalMs = limitMs;
    const bool timedOut = co_await awaitReply(reply, clock(), limits);
    --inFlight_;

    Outcome o;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        o.kind = Kind::Timeout;
        o.detail = "no answer in time";
    } else if (status.isValid() && !transferFailed(reply->error())) {
        ApiAnswer a;
        a.status = status.toInt();
        a.body = reply->readAll();
        a.headers = reply->rawHeaderPairs();
        o.answer = std::move(a);
    } else {
        o.kind = kindOf(reply->error());
        o.detail = reply->errorString().toStdString();
    }
    reply->deleteLater();
    co_return o;
}

Task<ApiAnswer> Api::_attempt(Request req, std::string host, std::int64_t limitMs, bool oneShot, std::string label,
                              Conn startConn, bool startReused) {
    const std::int64_t t0 = now();
    Conn conn = oneShot ? newConn() : pooled_;
    if (oneShot) oneShots_.insert(conn);
    const char* kind = oneShot ? "1lan" : (conn == startConn && startReused ? "dunglai" : "moi");
    Outcome o = co_await _perform(conn, req.method, ApiConfig::baseCua(host) + req.path, req.headers, req.body, limitMs);
    if (oneShot) {
        oneShots_.erase(conn);
        conn->closeHard();
    }
    const std::string line = "QXAPI p=" + logPath(req.path) + " h=" + host + " kn=" + kind +
                             " ms=" + std::to_string(now() - t0) + " kq=";
    if (!o.answer) {
        debugLine(line + TransportError::typeName(o.kind) + " l=" + label);
        throw TransportError(o.kind, o.detail);
    }
    if (!oneShot && o.answer->status < 500) conn->stampSuccess(now());
    debugLine(line + "ok l=" + label);
    co_return std::move(*o.answer);
}

bool Api::_loiNhatThoi(const TransportError& error, std::int64_t sendStart) const {
    if (!windowStart_ || !windowEnd_) return false;
    return error.isNetwork() && sendStart < *windowEnd_ && now() >= *windowStart_;
}

Task<ApiAnswer> Api::_send(Request req, SendOptions options) {
    auto alive = alive_;
    const std::int64_t s = now();
    const Conn c0 = pooled_;
    const bool reused = !options.ketNoiMoi && c0->reusable(s);
    const std::string host = ApiConfig::apiHost();
    _canThuVeChinh(s);

    std::optional<TransportError> first;
    std::optional<TransportError> e;
    const std::int64_t firstLimit = (reused && options.tranDungLai) ? *options.tranDungLai : kAttemptMs;
    try {
        ApiAnswer a = co_await _attempt(req, host, firstLimit, options.ketNoiMoi, "1", c0, reused);
        co_return a;
    } catch (const TransportError& err) {
        first = err;
        e = err;
    }
    if (!*alive) throw *first;

    if (reused && e->isNetwork()) {
        if (pooled_ == c0) nghiHuuKetNoi();
        if (options.lapLaiDuoc) {
            try {
                ApiAnswer a = co_await _attempt(req, host, kAttemptMs, false, "lai", c0, reused);
                co_return a;
            } catch (const TransportError& err) {
                e = err;
            }
            if (!*alive) throw *first;
        }
    }

    const bool transient = _loiNhatThoi(*e, s);
    if (transient && options.lapLaiDuoc && !e->isTimeout()) {
        for (int i = 1; i <= 2; ++i) {
            if (!windowEnd_ || now() >= *windowEnd_) break;
            co_await delay(clock(), kChoGapMs);
            if (!*alive) throw *first;
            bool stop = false;
            try {
                ApiAnswer a = co_await _attempt(req, host, kAttemptMs, options.ketNoiMoi, "cho" + std::to_string(i),
                                                c0, reused);
                co_return a;
            } catch (const TransportError& err) {
                stop = !err.isNetwork();
            }
            if (!*alive) throw *first;
            if (stop) break;
        }
    }

    const std::string label = transient ? "fb1" : "fb";
    for (const auto& f : ApiConfig::fallbackHosts()) {
        if (f == host) continue;
        try {
            ApiAnswer a = co_await _attempt(req, f, kAttemptMs, options.ketNoiMoi, label, c0, reused);
            if (!transient) {
                ApiConfig::dungDuPhong(f);
                lastProbe_ = now();
            }
            co_return a;
        } catch (const TransportError&) {
        }
        if (!*alive) throw *first;
    }
    throw *first;
}

void Api::_canThuVeChinh(std::int64_t s) {
    const auto fallback = ApiConfig::fallbackInUse();
    if (!fallback || probing_ || !tunnelOff_) return;
    if (windowEnd_ && s < *windowEnd_) return;
    if (lastProbe_ && s - *lastProbe_ < kProbeEveryMs) return;
    lastProbe_ = s;
    probing_ = true;
    spawn(_probeMain(fallback, ApiConfig::hostChinh(), generation_), "api main-host probe");
}

Task<void> Api::_probeMain(std::optional<std::string> fallback, std::string mainHost, int generation) {
    auto alive = alive_;
    Conn conn = newConn();
    probes_.insert(conn);
    const std::int64_t t0 = now();
    std::string kq;
    bool good = false;
    try {
        Headers h = co_await _headers(false, false);
        if (!*alive) co_return;
        Outcome o = co_await _perform(conn, "GET", ApiConfig::baseCua(mainHost) + "/app/v3/config", h, {}, kAttemptMs);
        if (!*alive) co_return;
        if (o.answer) {
            good = o.answer->status == 200 && laPhanHoiBackend(o.answer->status, o.answer->body);
            kq = good ? "ok" : std::to_string(o.answer->status);
        } else {
            kq = TransportError::typeName(o.kind);
        }
    } catch (...) {
        if (!*alive) co_return;
        kq = "TransportException";
    }
    debugLine("QXAPI p=/app/v3/config h=" + mainHost + " kn=1lan ms=" + std::to_string(now() - t0) + " kq=" + kq +
              " l=dochinh");
    if (good && generation == generation_ && tunnelOff_ && ApiConfig::fallbackInUse() == fallback &&
        ApiConfig::hostChinh() == mainHost)
        ApiConfig::boDuPhong();
    probes_.erase(conn);
    conn->closeHard();
    probing_ = false;
}

void Api::vpnDoiTrangThai(bool changed, bool tunnelOff) {
    ++generation_;
    if (changed && tunnelOff) lastProbe_.reset();
    tunnelOff_ = tunnelOff;
    if (changed) {
        windowStart_ = now();
        windowEnd_ = *windowStart_ + kWindowMs;
    }
}

void Api::nghiHuuKetNoi() {
    Conn old = pooled_;
    pooled_ = newConn();
    retired_.push_back(old);
    old->closeGently();
    std::weak_ptr<detail::KetNoi> weak = old;
    old->forceCloseTimer = clock().singleShot(kRetireMs, [this, weak] {
        Conn c = weak.lock();
        if (!c) return;
        c->forceCloseTimer = 0;
        std::erase(retired_, c);
        c->closeHard();
    });
}

void Api::lamMoiKetNoi() {
    Conn old = pooled_;
    pooled_ = newConn();
    old->closeHard();
    const auto retired = std::move(retired_);
    retired_.clear();
    for (const auto& c : retired) {
        if (c->forceCloseTimer) clock().cancel(c->forceCloseTimer);
        c->forceCloseTimer = 0;
        c->closeHard();
    }
    const auto oneShots = std::move(oneShots_);
    oneShots_.clear();
    for (const auto& c : oneShots) c->closeHard();
}

}  // namespace qx
