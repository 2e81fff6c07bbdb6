/*
 * Runs two animations and draws the splash from their current values. The glow controller loops up
 * and down and repaints the logo area and the dots; the intro controller runs once and drives the
 * opacity of the name block and the dots. look() turns both values into one SplashLook, which the
 * painting and the fade read. Layout is manual: place() positions the name block and the dots at
 * the end of construction and on every resize, while the logo is painted at logoRect().
 */
#include "app/features/splash/SplashScreen.h"

#include "app/core/telemetry/Analytics.h"
#include "app/design/Animation.h"
#include "app/design/Logo.h"
#include "app/design/Motion.h"
#include "app/design/QX.h"
#include "app/design/Shadow.h"
#include "app/design/Texts.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qx {

namespace {
constexpr int kNameGap = 26;
constexpr int kDot = 8;
constexpr int kDotGap = 8;
}  // namespace

// Redrawn on every change of the glow controller.
class SplashScreen::LoadingDots : public QWidget {
public:
    explicit LoadingDots(SplashScreen* owner) : QWidget(owner), owner_(owner) {
        setFixedSize(3 * kDot + 2 * kDotGap, kDot);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SplashLook l = owner_->look();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            // The two opacities multiply, so the dots follow the name's fade: a dot at 0.8 with
            // the name at 0.5 is drawn at 0.4.
            p.setBrush(QX::withOpacity(QX::accent, l.dotOpacity[i] * l.nameOpacity));
            p.drawEllipse(QRectF(i * (kDot + kDotGap), 0, kDot, kDot));
        }
    }

private:
    SplashScreen* owner_;
};

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent), glow_(new AnimationController(1600, this)), intro_(new AnimationController(650, this)) {
    Analytics::logScreen("splash");
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the page colour covers it

    nameBlock_ = new QWidget(this);
    nameBlock_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* col = new QVBoxLayout(nameBlock_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    name_ = plainLabel(QStringLiteral("Quorvex"), QX::font(34, QFont::ExtraBold), Qt::white);
    name_->setAlignment(Qt::AlignCenter);
    tagline_ = new ShimmerText(trq("tagline"), QX::font(14.5, QFont::Medium), QColor::fromRgba(0xFF7C8A90), Qt::white,
                               1700);
    col->addWidget(name_, 0, Qt::AlignHCenter);
    col->addWidget(tagline_, 0, Qt::AlignHCenter);
    nameFade_ = new QGraphicsOpacityEffect(nameBlock_);
    nameFade_->setOpacity(0);
    nameBlock_->setGraphicsEffect(nameFade_);
    dots_ = new LoadingDots(this);

    connect(glow_, &AnimationController::valueChanged, this, [this] {
        update(logoRect().adjusted(-80, -80, 80, 80));
        dots_->update();
    });
    connect(intro_, &AnimationController::valueChanged, this, [this] {
        nameFade_->setOpacity(look().nameOpacity);
        dots_->update();
    });
    glow_->repeat(true);
    intro_->forward();
    // place() measures the name block, the tagline and the dots, so it must come after all three
    // exist.
    place();
}

SplashScreen::~SplashScreen() = default;

AnimationController* SplashScreen::shim() const { return tagline_->controller(); }

SplashLook SplashScreen::look() const { return splashLook(glow_->value(), intro_->value()); }

QString SplashScreen::tagline() const { return tagline_->text(); }

// Centres the logo, the gap and the name block as one column. For a height of 600 and a block of
// 60 the total is 236, so the logo starts at 182.
QRect SplashScreen::logoRect() const {
    const int blockH = nameBlock_->sizeHint().height();
    const int total = kLogo + kNameGap + blockH;
    const int top = (height() - total) / 2;
    return {(width() - kLogo) / 2, top, kLogo, kLogo};
}

QRect SplashScreen::dotsRect() const { return dots_->geometry(); }

void SplashScreen::place() {
    const QRect logo = logoRect();
    const QSize block = nameBlock_->sizeHint();
    const int blockW = std::min(width(), std::max(block.width(), tagline_->sizeHint().width()));
    // QRect::bottom() is the last row inside the logo, so 1 is added before the gap: a logo at 182
    // ends at 331 and the block starts at 358.
    nameBlock_->setGeometry((width() - blockW) / 2, logo.bottom() + 1 + kNameGap, blockW, block.height());
    // Centred at the vertical alignment 0.88 (-1 top, +1 bottom).
    const int cy = static_cast<int>(height() * (0.88 + 1) / 2);
    dots_->move((width() - dots_->width()) / 2, cy - dots_->height() / 2);
}

void SplashScreen::resizeEvent(QResizeEvent*) { place(); }

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With WA_OpaquePaintEvent Qt does not clear the widget first, so this fill must cover the
    // whole rectangle before anything else is drawn.
    p.fillRect(rect(), QColor::fromRgba(kPage));
    const SplashLook l = look();
    const QRectF logo(logoRect());
    // The glow pulses: every frame is a new shadow, so none is kept; its radial profile needs no blur.
    const double sigma = 0.57735 * l.glowBlur + 0.5;
    paintCircleGlow(p, logo.center(), logo.width() / 2 + l.glowSpread, QX::withOpacity(QX::accent, l.glowOpacity),
                    l.glowBlur, 3 * sigma, false);
    paintLogo(p, logo, logo.width() / 2);
}

}  // namespace qx
