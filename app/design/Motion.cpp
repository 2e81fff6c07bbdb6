#include "app/design/Motion.h"

#include "app/design/Accessible.h"
#include "app/design/Texts.h"
#include "base/async/Clock.h"
#include "app/core/i18n/Translate.h"
#include "app/design/Animation.h"
#include "app/design/Icons.h"
#include "app/design/QX.h"
#include "app/design/TickerMode.h"

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace qx {

// ---- FadeInUp ----

FadeInUp::FadeInUp(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child), ctrl_(new AnimationController(kDurationMs, this)),
      kick_(std::make_unique<Timer>(Clock::instance())) {
    if (child_) child_->setParent(this);
    connect(ctrl_, &AnimationController::valueChanged, this, [this] { apply(); });
    connect(ctrl_, &AnimationController::finished, this, [this] {
        if (child_) child_->setGraphicsEffect(nullptr);  // no effect once it stands
    });
    begin();
}

FadeInUp::~FadeInUp() = default;

void FadeInUp::replay() {
    ctrl_->setValue(0.0);
    begin();
    apply();
}

void FadeInUp::begin() {
    if (child_) {
        auto* fx = qobject_cast<QGraphicsOpacityEffect*>(child_->graphicsEffect());
        if (!fx) {
            fx = new QGraphicsOpacityEffect(child_);
            child_->setGraphicsEffect(fx);
        }
        fx->setOpacity(0);
    }
    // The next turn of the loop: by then the view knows whether it stands on a visible tab.
    kick_->start(0, [this] { start(); });
}

void FadeInUp::start() {
    if (TickerMode::enabledAt(this)) {
        ctrl_->forward();
    } else {
        ctrl_->setValue(1.0);
        if (child_) child_->setGraphicsEffect(nullptr);
    }
    apply();
}

double FadeInUp::offsetY() const {
    const double e = curves::easeOutCubic(ctrl_->value());
    return (1 - e) * 0.18 * (child_ ? child_->height() : 0);
}

QSize FadeInUp::sizeHint() const { return child_ ? child_->sizeHint() : QSize(); }
QSize FadeInUp::minimumSizeHint() const { return child_ ? child_->minimumSizeHint() : QSize(); }
bool FadeInUp::hasHeightForWidth() const { return child_ && child_->hasHeightForWidth(); }
int FadeInUp::heightForWidth(int w) const { return child_ ? child_->heightForWidth(w) : -1; }

double FadeInUp::opacity() const { return curves::easeOutCubic(ctrl_->value()); }

void FadeInUp::apply() {
    if (!child_) return;
    // Only a move while the size stands: the child is not laid out again on every frame.
    const QRect place(0, static_cast<int>(std::lround(offsetY())), width(), height());
    if (child_->geometry() != place) child_->setGeometry(place);
    if (auto* fx = qobject_cast<QGraphicsOpacityEffect*>(child_->graphicsEffect())) fx->setOpacity(opacity());
}

void FadeInUp::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    apply();
}

void FadeInUp::childEvent(QChildEvent* e) {
    if (e->removed() && e->child() == child_) child_ = nullptr;
    QWidget::childEvent(e);
}

// ---- ShimmerText ----

ShimmerText::ShimmerText(QString text, QFont font, QColor base, QColor highlight, std::int64_t periodMs,
                         QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), base_(base), highlight_(highlight),
      ctrl_(new AnimationController(periodMs, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Only the glyphs' box changes from frame to frame. A soft highlight moving about 100 px a second
    // looks as smooth at 30 frames a second, for half the repaints.
    connect(ctrl_, &AnimationController::valueChanged, this, [this] { update(textBox()); });
    ctrl_->setFrameInterval(kFrameMs);
    ctrl_->repeat();
}

ShimmerText::~ShimmerText() = default;

void ShimmerText::setText(QString text) {
    text_ = std::move(text);
    updateGeometry();
    update();
}

std::pair<double, double> ShimmerText::gradientSpan(double t) {
    const double c = 2.4 * t - 0.7;
    return {c - 0.5, c + 0.5};
}

QSize ShimmerText::sizeHint() const {
    const QFontMetricsF fm(font_);
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 2, static_cast<int>(std::ceil(fm.height()))};
}

// Shaping the text is dear: it is laid out again only when the text or the width changed.
const ShimmerText::Layout& ShimmerText::layout() const {
    if (!layout_ || layout_->size != size() || layout_->text != text_) {
        const QFontMetricsF fm(font_);
        Layout l;
        l.size = size();
        l.text = text_;
        l.shown = fm.elidedText(text_, Qt::ElideRight, width());
        l.textW = fm.horizontalAdvance(l.shown);
        l.box = QRectF((width() - l.textW) / 2 - 2, 0, l.textW + 4, double(height())).toAlignedRect();
        layout_ = std::move(l);
    }
    return *layout_;
}

QRect ShimmerText::textBox() const { return layout().box; }

// The glyphs are kept as a mask; each frame fills the gradient through it, in a picture of the glyphs' box.
void ShimmerText::paintEvent(QPaintEvent*) {
    const QFontMetricsF fm(font_);
    const Layout& l = layout();
    const QString& shown = l.shown;
    const double textW = l.textW;
    const double x0 = (width() - textW) / 2;
    const double baseline = (height() - fm.height()) / 2 + fm.ascent();
    const QRect box = textBox();
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1 %2x%3").arg(shown).arg(width()).arg(height());
    if (maskKey_ != key || mask_.devicePixelRatio() != dpr) {
        mask_ = QImage(box.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        mask_.setDevicePixelRatio(dpr);
        mask_.fill(Qt::transparent);
        QPainter mp(&mask_);
        mp.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addText(QPointF(x0 - box.x(), baseline), font_, shown);
        mp.fillPath(path, Qt::white);
        maskKey_ = key;
    }
    if (frame_.size() != mask_.size()) {
        frame_ = QImage(mask_.size(), QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(dpr);
    }
    // Alignment units of the text box: -1 its left edge, +1 its right edge.
    const auto [from, to] = gradientSpan(ctrl_->value());
    auto px = [&](double u) { return x0 - box.x() + (u + 1) / 2 * textW; };
    QLinearGradient g(px(from), 0, px(to), 0);
    g.setColorAt(0.0, base_);
    g.setColorAt(0.35, base_);
    g.setColorAt(0.5, highlight_);
    g.setColorAt(0.65, base_);
    g.setColorAt(1.0, base_);
    g.setSpread(QGradient::PadSpread);
    {
        QPainter fp(&frame_);
        fp.setCompositionMode(QPainter::CompositionMode_Source);
        fp.fillRect(QRect(QPoint(0, 0), box.size()), g);
        fp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        fp.drawImage(0, 0, mask_);
    }
    QPainter p(this);
    p.drawImage(box.topLeft(), frame_);
}

// ---- BlockedHereBadge ----

namespace {
QFont badgeFont() { return QX::font(10.5, QFont::DemiBold); }
}  // namespace

BlockedHereBadge::BlockedHereBadge(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleText(this, [this] { return text(); });  // read with the row it marks
}

QString BlockedHereBadge::text() const {
    const std::string_view t = qx::tr("blocked_here");  // not QObject::tr
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

QSize BlockedHereBadge::sizeHint() const {
    const QFontMetricsF fm(badgeFont());
    return {static_cast<int>(std::ceil(12 + 3 + fm.horizontalAdvance(text()))),
            static_cast<int>(std::ceil(std::max(12.0, fm.height())))};
}

QSize BlockedHereBadge::minimumSizeHint() const { return {15, sizeHint().height()}; }

void BlockedHereBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor orange = QX::color(QX::orange);
    const bool rtl = layoutDirection() == Qt::RightToLeft;  // the mark stands first in either direction
    drawIcon(p, QRectF(rtl ? width() - 12 : 0, (height() - 12) / 2.0, 12, 12), QXIcon::warning, orange, 12);
    const QFont f = badgeFont();
    const QFontMetricsF fm(f);
    const double w = width() - 15;
    p.setFont(f);
    p.setPen(orange);
    p.drawText(QRectF(rtl ? 0 : 15, 0, w, height()),
               static_cast<int>((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine) |
                   ownTextOrder(text()),
               fm.elidedText(text(), Qt::ElideRight, w));
}

}  // namespace qx
