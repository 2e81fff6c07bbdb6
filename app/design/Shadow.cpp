#include "app/design/Shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qx {

namespace {

// One pass of a box blur of radius r over the alpha channel, along rows (or columns).
void boxPass(std::vector<float>& a, int w, int h, int r, bool rows) {
    if (r <= 0) return;
    const int n = rows ? w : h, lines = rows ? h : w;
    std::vector<float> line(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < n; ++i) line[i] = rows ? a[l * w + i] : a[i * w + l];
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? line[i] : 0.0f;
        for (int i = 0; i < n; ++i) {
            out[i] = sum * inv;
            const int add = i + r + 1, sub = i - r;
            if (add < n) sum += line[add];
            if (sub >= 0) sum -= line[sub];
        }
        for (int i = 0; i < n; ++i) (rows ? a[l * w + i] : a[i * w + l]) = out[i];
    }
}

// An alpha mask of the blurred shape, in device pixels, with `pad` device pixels around the shape.
QImage blurredMask(int w, int h, double radius, double sigma, int pad) {
    const int W = w + 2 * pad, H = h + 2 * pad;
    QImage shape(W, H, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(pad, pad, w, h), radius, radius);
    }
    std::vector<float> a(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        const uchar* row = shape.constScanLine(y);
        for (int x = 0; x < W; ++x) a[y * W + x] = row[x];
    }
    // Three box passes approximate a Gaussian of this sigma.
    const int r = std::max(0, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    for (int k = 0; k < 3; ++k) {
        boxPass(a, W, H, r, true);
        boxPass(a, W, H, r, false);
    }
    QImage out(W, H, QImage::Format_Alpha8);
    for (int y = 0; y < H; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < W; ++x) row[x] = static_cast<uchar>(std::clamp(a[y * W + x], 0.0f, 255.0f));
    }
    return out;
}

QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> c(64 * 1024 * 1024);
    return c;
}

struct GlowKey {
    quint64 a, b;
    bool operator==(const GlowKey&) const = default;
};
size_t qHash(const GlowKey& k, size_t seed = 0) { return qHashMulti(seed, k.a, k.b); }

QCache<GlowKey, QImage>& glowCache() {
    static QCache<GlowKey, QImage> c(8 * 1024 * 1024);
    return c;
}

// The glow's radial gradient, at the full opacity of the colour's hue, centred in a square of side 2 (radius + reach).
QRadialGradient circleGlowGradient(const QPointF& c, double radius, QColor color, double blur, double reach) {
    const double sigma = 0.57735 * blur + 0.5;
    const double outer = radius + reach;
    const double inside = std::min(radius, 3 * sigma);
    QRadialGradient g(c, outer);
    g.setColorAt(0, color);
    const int steps = 32;
    for (int i = 0; i <= steps; ++i) {
        const double d = -inside + (inside + reach) * i / steps;  // signed distance from the circle
        double a = 0.5 * std::erfc(d / (sigma * std::sqrt(2.0)));  // the edge of a blurred disc
        if (d > 0) {
            const double f = 1.0 - d / reach;
            a *= f * f * (3 - 2 * f);  // fades out before the edge of the square
        }
        QColor k = color;
        k.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * a, 0.0, 1.0)));
        g.setColorAt((radius + d) / outer, k);
    }
    return g;
}

}  // namespace

void paintCircleGlow(QPainter& p, const QPointF& centre, double radius, const QColor& color, double blur,
                     double reach, bool keep) {
    if (color.alpha() == 0 || reach <= 0 || radius <= 0) return;
    const double outer = radius + reach;
    if (!keep) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(circleGlowGradient(centre, radius, color, blur, reach));
        p.drawEllipse(centre, outer, outer);
        p.restore();
        return;
    }
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int side = static_cast<int>(std::ceil(2 * outer * dpr));
    QColor opaque = color;
    opaque.setAlpha(255);
    // Painted on every frame of a breath: the key is built without formatting any text.
    auto hundredths = [](double v) { return static_cast<quint64>(std::lround(v * 100)) & 0xFFFFF; };
    const GlowKey key{(quint64(side) << 40) | (hundredths(radius) << 20) | hundredths(blur),
                      (hundredths(reach) << 32) | opaque.rgba()};
    const QImage* img = glowCache().object(key);
    if (!img) {
        auto* fresh = new QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        fresh->setDevicePixelRatio(dpr);
        fresh->fill(Qt::transparent);
        {
            QPainter gp(fresh);
            gp.setRenderHint(QPainter::Antialiasing);
            gp.setPen(Qt::NoPen);
            const QPointF c(side / (2 * dpr), side / (2 * dpr));
            gp.setBrush(circleGlowGradient(c, radius, opaque, blur, reach));
            gp.drawEllipse(c, outer, outer);
        }
        img = fresh;
        glowCache().insert(key, fresh, static_cast<int>(fresh->sizeInBytes()));
    }
    const double half = side / (2 * dpr);
    p.save();
    p.setOpacity(p.opacity() * color.alphaF());
    if (p.worldTransform().isScaling()) p.setRenderHint(QPainter::SmoothPixmapTransform);  // a press or a fit scale
    p.drawImage(QPointF(centre.x() - half, centre.y() - half), *img);
    p.restore();
}

double shadowReach(const BoxShadow& s) {
    const double sigma = 0.57735 * s.blur + 0.5;
    return s.spread + 3 * sigma + std::max(std::abs(s.offset.x()), std::abs(s.offset.y()));
}

void paintBoxShadow(QPainter& p, const QRectF& box, double radius, const BoxShadow& s) {
    if (s.color.alpha() == 0 || box.isEmpty()) return;
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QRectF shape = box.adjusted(-s.spread, -s.spread, s.spread, s.spread).translated(s.offset);
    const double sigma = (0.57735 * s.blur + 0.5) * dpr;
    const int w = std::max(1, static_cast<int>(std::lround(shape.width() * dpr)));
    const int h = std::max(1, static_cast<int>(std::lround(shape.height() * dpr)));
    const int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
    const double r = std::min((radius + s.spread) * dpr, std::min(w, h) / 2.0);
    const QString key = QStringLiteral("%1x%2 r%3 s%4 %5").arg(w).arg(h).arg(r, 0, 'f', 2).arg(sigma, 0, 'f', 2)
                            .arg(s.color.rgba(), 8, 16);
    QImage fresh;
    const QImage* img = s.keep ? cache().object(key) : nullptr;
    if (!img) {
        const QImage mask = blurredMask(w, h, r, sigma, pad);
        fresh = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        fresh.fill(s.color);
        {
            QPainter tp(&fresh);
            tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            tp.drawImage(0, 0, mask);
        }
        img = &fresh;
        if (s.keep) {
            auto* kept = new QImage(fresh);
            cache().insert(key, kept, static_cast<int>(kept->sizeInBytes()));
        }
    }
    const QImage& im = *img;
    const QRectF target(shape.x() - pad / dpr, shape.y() - pad / dpr, im.width() / dpr, im.height() / dpr);
    p.drawImage(target, im);
}

}  // namespace qx
