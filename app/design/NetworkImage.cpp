#include "app/design/NetworkImage.h"

#include "base/async/Clock.h"
#include "base/async/Deferred.h"
#include "app/core/config/Deployment.h"
#include "app/core/net/TlsConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace qx {

namespace {
constexpr qint64 kBodyLimit = 8 * 1024 * 1024;
constexpr std::int64_t kDeadlineMs = 15'000;
}  // namespace

QUrl flagImageUrl(const std::string& cdnBase, const std::string& code) {
    QString base = QString::fromStdString(cdnBase);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (base.isEmpty() || code.empty()) return {};
    return QUrl(base + QStringLiteral("/w640/") + QString::fromStdString(code) + QStringLiteral(".png"));
}

FlagImageSource anhCoNen = [](const std::string& code) {
    return NetworkImage{flagImageUrl(Deployment::current().flagCdn, code)};
};

Task<std::optional<QByteArray>> fetchHttps(QUrl url) {
    if (url.scheme() != QLatin1String("https")) co_return std::nullopt;
    auto* nam = new QNetworkAccessManager();
    QNetworkRequest req(url);
    req.setSslConfiguration(tlsConfiguration());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = nam->get(req);
    Deferred<void> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.resolve(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kBodyLimit) reply->abort();
    });
    Timer deadline(Clock::instance());
    deadline.start(kDeadlineMs, [reply] { reply->abort(); });
    co_await done;
    deadline.stop();
    std::optional<QByteArray> body;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) body = reply->readAll();
    reply->disconnect();
    nam->deleteLater();
    co_return body;
}

ImageCache& ImageCache::instance() {
    static ImageCache* cache = new ImageCache;  // process-wide, never freed
    return *cache;
}

ImageCache::ImageCache() = default;

void ImageCache::setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

void ImageCache::clear() {
    state_.clear();
    images_.clear();
}

ImageCache::State ImageCache::state(const QUrl& url) const { return state_.value(url, State::none); }

std::optional<QImage> ImageCache::peek(const QUrl& url) const {
    auto it = images_.find(url);
    if (it == images_.end()) return std::nullopt;
    it->used = ++uses_;
    return it->image;
}

qsizetype ImageCache::keptBytes() const {
    qsizetype bytes = 0;
    for (const Kept& k : images_) bytes += k.image.sizeInBytes();
    return bytes;
}

// A 640 px flag is about 1 MiB decoded: without a bound every server switch would keep one more for the run.
void ImageCache::keep(const QUrl& url, QImage image) {
    images_[url] = Kept{std::move(image), ++uses_};
    qsizetype bytes = keptBytes();
    while (bytes > kBudgetBytes && images_.size() > 1) {
        auto oldest = images_.begin();
        for (auto it = images_.begin(); it != images_.end(); ++it)
            if (it->used < oldest->used) oldest = it;
        bytes -= oldest->image.sizeInBytes();
        state_.remove(oldest.key());
        images_.erase(oldest);
    }
}

void ImageCache::load(const QUrl& url) {
    if (url.isEmpty()) return;
    const State s = state(url);
    if (s == State::loading || s == State::ready) return;
    state_[url] = State::loading;
    run(url);
}

Task<void> ImageCache::run(QUrl url) {
    std::optional<QByteArray> body;
    try {
        if (fetch_) body = co_await fetch_(url);
        else body = co_await fetchHttps(url);
    } catch (...) {
        body.reset();
    }
    QImage img;
    if (body) img = QImage::fromData(*body);
    if (state(url) != State::loading) {  // cleared meanwhile: release whoever waits for it
        emit failed(url);
        co_return;
    }
    if (img.isNull()) {
        state_[url] = State::failed;
        emit failed(url);
        co_return;
    }
    state_[url] = State::ready;
    keep(url, std::move(img));
    emit loaded(url);
}

Task<bool> ImageCache::precache(QUrl url) {
    if (url.isEmpty()) co_return false;
    if (state(url) == State::ready) co_return true;
    Deferred<bool> result;
    auto ok = connect(this, &ImageCache::loaded, this, [url, result](const QUrl& u) mutable {
        if (u == url) result.resolve(true);
    });
    auto bad = connect(this, &ImageCache::failed, this, [url, result](const QUrl& u) mutable {
        if (u == url) result.resolve(false);
    });
    load(url);
    const bool there = co_await result;
    disconnect(ok);
    disconnect(bad);
    co_return there;
}

NetworkImageView::NetworkImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ImageCache::instance(), &ImageCache::loaded, this, [this](const QUrl& u) {
        if (u != image_.url) return;
        take();
        update();
    });
}

void NetworkImageView::take() {
    const auto img = ImageCache::instance().peek(image_.url);
    picture_ = img ? *img : QImage();
}

void NetworkImageView::setImage(const NetworkImage& image) {
    if (image == image_) return;
    image_ = image;
    take();
    if (picture_.isNull()) ImageCache::instance().load(image_.url);
    update();
}

void NetworkImageView::setOpacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    update();
}

void NetworkImageView::setOverlay(Overlay overlay) {
    overlay_ = std::move(overlay);
    drawn_ = QPixmap();
    update();
}

bool NetworkImageView::hasPicture() const { return !picture_.isNull(); }

// Scaled once per picture, size and opacity: a repaint of part of it (an animation above) is a blit.
void NetworkImageView::paintEvent(QPaintEvent* e) {
    const QImage* img = &picture_;
    if (img->isNull() || width() <= 0 || height() <= 0) return;
    const qreal dpr = devicePixelRatioF();
    const QSize px = size() * dpr;
    if (drawn_.isNull() || drawn_.size() != px || drawnFrom_ != img->cacheKey() || drawnOpacity_ != opacity_ ||
        drawn_.devicePixelRatio() != dpr) {
        drawn_ = QPixmap(px);
        drawn_.setDevicePixelRatio(dpr);
        drawn_.fill(Qt::transparent);
        drawnFrom_ = img->cacheKey();
        drawnOpacity_ = opacity_;
        QPainter dp(&drawn_);
        dp.setRenderHint(QPainter::SmoothPixmapTransform);
        dp.setOpacity(opacity_);
        const double s = std::max(width() / double(img->width()), height() / double(img->height()));
        const QSizeF drawn(img->width() * s, img->height() * s);
        dp.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                            drawn.height()),
                     *img);
        dp.setOpacity(1);
        if (overlay_) overlay_(dp, rect());
    }
    QPainter p(this);
    for (const QRect& r : e->region()) p.drawPixmap(r, drawn_, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
}

}  // namespace qx
