#pragma once
// Soft shadows and glows painted by the kit's own views: a rounded box (or a
// circle, radius = half the side) blurred like a box shadow of the given blur
// radius, offset and spread. Each shape is blurred once and kept, unless its
// look changes every frame (a pulsing glow), which would only fill the cache.
// And the glow of a circle by its radial profile, kept as an image per size and
// colour, its opacity applied as it is drawn: a glow whose opacity breathes costs
// one image draw a frame.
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

// The glow of a circle of `radius` around `centre` (a box shadow of a round box): the edge of a
// Gaussian-blurred disc, faded to nothing `reach` beyond the radius so no square edge shows. The
// colour's alpha is the glow's opacity. keep = false: a shape that changes every frame, drawn without
// the cache (no blur is computed either way).
void paintCircleGlow(QPainter& p, const QPointF& centre, double radius, const QColor& color, double blur,
                     double reach, bool keep = true);

}  // namespace qx
