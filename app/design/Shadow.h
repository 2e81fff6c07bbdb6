#pragma once
// Soft shadows and glows painted by the kit's own views: a rounded box (or a
// circle, radius = half the side) blurred like a box shadow of the given blur
// radius, offset and spread. Each shape is blurred once and kept, unless its
// look changes every frame (a pulsing glow), which would only fill the cache.
#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace qx {

struct BoxShadow {
    QColor color;
    double blur = 0;     // blur radius in logical px (sigma = 0.57735 blur + 0.5)
    QPointF offset;
    double spread = 0;
    bool keep = true;  // false: blurred on each paint, not cached
};

// Paints the shadow of a box at `box` with corner radius `radius` (painted around and under the box).
void paintBoxShadow(QPainter& p, const QRectF& box, double radius, const BoxShadow& shadow);
// How far a shadow reaches beyond its box on each side (for margins of views that paint one).
double shadowReach(const BoxShadow& shadow);

}  // namespace qx
