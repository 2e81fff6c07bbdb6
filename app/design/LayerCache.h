#pragma once
// One layer of a view kept as a picture while its key holds: the parts of a frame
// that stay the same from one frame to the next (a ring whose opacity breathes, a
// core at rest, glyphs a highlight moves through) are drawn once and then blitted,
// instead of being filled anew on every frame.
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace qx {

class LayerCache {
public:
    // Draws the layer over box (the painter's coordinates) at this opacity; the picture is made anew by
    // draw (painting in box's own coordinates, origin at its top left) when key or the pixel scale
    // (device pixels per unit of box) changed.
    void paint(QPainter& p, const QRectF& box, double pixelScale, const QString& key, double opacity,
               const std::function<void(QPainter&)>& draw);
    void clear();
    const QImage& image() const { return image_; }

private:
    QImage image_;
    QString key_;
    double scale_ = 0;
    QSizeF size_;
    QPointF frac_;
};

}  // namespace qx
