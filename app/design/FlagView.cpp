#include "app/design/FlagView.h"

#include "app/core/i18n/TextFold.h"
#include "app/design/QX.h"

#include <QCache>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace qx {

namespace {

int gRenders = 0;
int gHits = 0;

QCache<QString, QPixmap>& cache() {
    static QCache<QString, QPixmap> c(48 * 1024 * 1024);  // cost in bytes
    return c;
}

QString resourceOf(const QString& code) { return QStringLiteral(":/qx/flags/%1.svg").arg(code.toLower()); }

QPixmap render(const QString& code, int w, int h, double dpr) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), FlagRenderer::kRadius * dpr, FlagRenderer::kRadius * dpr);
    p.setClipPath(clip);
    QSvgRenderer svg(resourceOf(code));
    if (svg.isValid()) {
        // Cover: scale until both sides are filled, centre, cut what sticks out.
        const QSizeF vb = svg.viewBoxF().isEmpty() ? QSizeF(svg.defaultSize()) : svg.viewBoxF().size();
        const double s = std::max(w / vb.width(), h / vb.height());
        const QSizeF drawn(vb.width() * s, vb.height() * s);
        svg.render(&p, QRectF((w - drawn.width()) / 2, (h - drawn.height()) / 2, drawn.width(), drawn.height()));
    } else {
        // Neutral placeholder of the same size for a code without a flag.
        p.fillRect(QRectF(0, 0, w, h), QX::withOpacity(0xFFFFFFFF, 0.12));
        p.setPen(QPen(QX::color(QX::hairline), std::max(1.0, dpr)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), FlagRenderer::kRadius * dpr, FlagRenderer::kRadius * dpr);
    }
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

}  // namespace

std::string ccFromFlagEmoji(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    for (int n = 0; n < 2; ++n) {
        if (i >= text.size()) return "";
        char32_t cp;
        std::size_t len;
        if (!decodeUtf8(text, i, cp, len) || cp < 0x1F1E6 || cp > 0x1F1FF) return "";
        out += static_cast<char>(cp - 0x1F1A5);
        i += len;
    }
    return out;
}

FlagChoice chooseFlag(const QString& cc, const QString& emoji) {
    QString code = cc.trimmed();
    if (code.size() != 2) code = QString::fromStdString(ccFromFlagEmoji(emoji.toStdString()));
    FlagChoice c;
    if (code.size() == 2) c.code = code.toUpper();
    else c.emoji = emoji;
    return c;
}

bool FlagRenderer::has(const QString& code) { return code.size() == 2 && QFile::exists(resourceOf(code)); }

QPixmap FlagRenderer::pixmap(const QString& code, QSizeF size, double dpr) {
    const int w = std::max(1, static_cast<int>(std::lround(size.width() * dpr)));
    const int h = std::max(1, static_cast<int>(std::lround(size.height() * dpr)));
    const QString key = QStringLiteral("%1 %2x%3 %4").arg(code.toUpper()).arg(w).arg(h).arg(dpr);
    if (const QPixmap* hit = cache().object(key)) {
        ++gHits;
        return *hit;
    }
    ++gRenders;
    QPixmap pm = render(code, w, h, dpr);
    cache().insert(key, new QPixmap(pm), w * h * 4);
    return pm;
}

int FlagRenderer::renders() { return gRenders; }
int FlagRenderer::hits() { return gHits; }
void FlagRenderer::clearCache() { cache().clear(); }

void paintFlag(QPainter& p, const QPointF& topLeft, const FlagChoice& choice, double size) {
    const QRectF box(topLeft, QSizeF(size * FlagRenderer::kAspect, size));
    if (choice.isPicture()) {
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        p.drawPixmap(box, FlagRenderer::pixmap(choice.code, box.size(), dpr), QRectF());
        return;
    }
    p.save();
    p.setFont(QX::font(size));
    p.setPen(QX::color(QX::text));
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, choice.emoji);
    p.restore();
}

FlagView::FlagView(const QString& cc, const QString& emoji, double size, QWidget* parent)
    : QWidget(parent), choice_(chooseFlag(cc, emoji)), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FlagView::set(const QString& cc, const QString& emoji) {
    choice_ = chooseFlag(cc, emoji);
    updateGeometry();
    update();
}

QSize FlagView::sizeHint() const {
    if (choice_.isPicture())
        return {static_cast<int>(std::ceil(size_ * FlagRenderer::kAspect)), static_cast<int>(std::ceil(size_))};
    const QFontMetricsF fm(QX::font(size_));
    return {static_cast<int>(std::ceil(std::max(fm.horizontalAdvance(choice_.emoji), size_ * FlagRenderer::kAspect))),
            static_cast<int>(std::ceil(std::max(fm.height(), size_)))};
}

void FlagView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize hint = sizeHint();
    const double top = (height() - (choice_.isPicture() ? size_ : hint.height())) / 2.0;
    if (choice_.isPicture()) {
        paintFlag(p, QPointF((width() - size_ * FlagRenderer::kAspect) / 2.0, top), choice_, size_);
    } else {
        p.setFont(QX::font(size_));
        p.setPen(QX::color(QX::text));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, choice_.emoji);
    }
}

FlagView* flagView(const QString& cc, const QString& emoji, double size, QWidget* parent) {
    return new FlagView(cc, emoji, size, parent);
}

}  // namespace qx
