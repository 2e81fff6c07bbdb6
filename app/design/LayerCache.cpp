#include "app/design/LayerCache.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace qx {

void LayerCache::paint(QPainter& p, const QRectF& box, double pixelScale, const QString& key, double opacity,
                       const std::function<void(QPainter&)>& draw) {
    if (box.isEmpty() || opacity <= 0) return;
    const QTransform t = p.worldTransform();
    const QRectF onDevice = t.mapRect(box);
    // Drawn at its own scale the picture is blitted at whole device pixels; it is made at the same
    // fraction of a pixel the box falls on, so it matches what drawing the layer directly gives.
    const bool blit = t.type() <= QTransform::TxScale && std::abs(onDevice.width() - box.width() * pixelScale) < 0.01 &&
                      std::abs(onDevice.height() - box.height() * pixelScale) < 0.01;
    const QPointF whole(std::floor(onDevice.x()), std::floor(onDevice.y()));
    const QPointF frac = blit ? QPointF(std::round((onDevice.x() - whole.x()) * 64) / 64,
                                        std::round((onDevice.y() - whole.y()) * 64) / 64)
                              : QPointF();
    if (key != key_ || pixelScale != scale_ || box.size() != size_ || frac != frac_ || image_.isNull()) {
        const QSize px(static_cast<int>(std::ceil(box.width() * pixelScale + frac.x())),
                       static_cast<int>(std::ceil(box.height() * pixelScale + frac.y())));
        image_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        QPainter lp(&image_);
        lp.translate(frac);
        lp.scale(pixelScale, pixelScale);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::TextAntialiasing);
        if (draw) draw(lp);
        key_ = key;
        scale_ = pixelScale;
        size_ = box.size();
        frac_ = frac;
    }
    p.save();
    p.setOpacity(p.opacity() * opacity);
    if (blit) {
        p.resetTransform();
        p.drawImage(whole, image_);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);  // a press scales it for a moment
        p.drawImage(QRectF(box.topLeft(), QSizeF(image_.width() / scale_, image_.height() / scale_)), image_,
                    QRectF(image_.rect()));
    }
    p.restore();
}

void LayerCache::clear() {
    image_ = QImage();
    key_.clear();
}

}  // namespace qx
