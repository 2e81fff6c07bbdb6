#include "app/design/Logo.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QImage>

#include <cmath>

namespace qx {

QPixmap logoPixmap(double px, double dpr) {
    static QHash<int, QPixmap> cache;  // by device pixels
    const int side = std::max(1, static_cast<int>(std::lround(px * dpr)));
    auto it = cache.find(side);
    if (it != cache.end()) return *it;
    // Decoded again for each new size rather than kept: the full asset is a mebibyte, the sizes are few.
    const QImage asset(QStringLiteral(":/qx/logo.png"));
    QPixmap pm = QPixmap::fromImage(asset.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pm.setDevicePixelRatio(dpr);
    cache.insert(side, pm);
    return pm;
}

void paintLogo(QPainter& p, const QRectF& box, double radius) {
    const QPixmap pm = logoPixmap(box.width(), p.device() ? p.device()->devicePixelRatioF() : 1.0);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p.setClipPath(clip, Qt::IntersectClip);
    }
    p.drawPixmap(box, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
    p.restore();
}

LogoView::LogoView(int px, double radius, QWidget* parent) : QWidget(parent), px_(px), radius_(radius) {
    setFixedSize(px, px);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LogoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintLogo(p, QRectF(rect()), radius_);
}

}  // namespace qx
