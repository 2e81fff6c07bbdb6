#pragma once
// Pictures from the network: one process-wide cache that loads each address once
// (callers may load ahead of use) and keeps the pictures used last up to a budget
// (a dropped one is loaded again when asked for), a view that keeps the picture it shows that draws a cached picture cover-fit
// and nothing while it loads or when it failed, and anhCoNen, the source of the
// 640 px flag pictures on the deployment's flag CDN.
#include "base/async/Task.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace qx {

struct NetworkImage {
    QUrl url;
    bool isNull() const { return url.isEmpty(); }
    bool operator==(const NetworkImage&) const = default;
};

// The flag picture of a lower-case two-letter code: <flag CDN>/w640/<code>.png.
using FlagImageSource = std::function<NetworkImage(const std::string& code)>;
extern FlagImageSource anhCoNen;
// The address anhCoNen gives for code on the CDN at base (an https URL; a trailing "/" is ignored).
QUrl flagImageUrl(const std::string& cdnBase, const std::string& code);

class ImageCache : public QObject {
    Q_OBJECT
public:
    enum class State { none, loading, ready, failed };
    // Decoded bytes kept at most; the newest picture stays even when it alone is larger.
    static constexpr qsizetype kBudgetBytes = qsizetype(4) << 20;
    // The body of a successful answer, or nothing.
    using Fetch = std::function<Task<std::optional<QByteArray>>(QUrl url)>;

    static ImageCache& instance();
    // Replaces how pictures are fetched (tests); an empty fetch restores HTTPS.
    void setFetch(Fetch fetch);
    void clear();

    State state(const QUrl& url) const;
    // The picture when loaded; counts as a use.
    std::optional<QImage> peek(const QUrl& url) const;
    qsizetype keptBytes() const;
    // Starts loading when not loaded or loading (a failed address is tried again).
    void load(const QUrl& url);
    // Loads ahead of use; completes true when the picture is there. Never throws.
    Task<bool> precache(QUrl url);

signals:
    void loaded(const QUrl& url);
    void failed(const QUrl& url);

private:
    ImageCache();
    struct Kept {
        QImage image;
        quint64 used = 0;  // the use counter at its last use
    };
    Task<void> run(QUrl url);
    void keep(const QUrl& url, QImage image);
    Fetch fetch_;
    QHash<QUrl, State> state_;
    mutable QHash<QUrl, Kept> images_;
    mutable quint64 uses_ = 0;
};

// The default fetch: HTTPS GET with the application's TLS settings, no redirect to another origin,
// status 200, at most 8 MiB, 15 s on the process clock.
Task<std::optional<QByteArray>> fetchHttps(QUrl url);

// Draws a cached network picture scaled to cover its box, at an opacity, with what an overlay draws over
// it; nothing until it is there. The whole is kept as one picture per size.
class NetworkImageView : public QWidget {
    Q_OBJECT
public:
    using Overlay = std::function<void(QPainter& p, const QRect& box)>;

    explicit NetworkImageView(QWidget* parent = nullptr);

    void setImage(const NetworkImage& image);
    const NetworkImage& image() const { return image_; }
    void setOpacity(double opacity);
    void setOverlay(Overlay overlay);
    bool hasPicture() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // The shown address's picture, held here so that the cache may drop it meanwhile.
    void take();
    NetworkImage image_;
    QImage picture_;
    double opacity_ = 1.0;
    Overlay overlay_;
    QPixmap drawn_;  // the picture as drawn at this size and opacity, the overlay over it
    qint64 drawnFrom_ = 0;
    double drawnOpacity_ = -1;
};

}  // namespace qx
