#include "app/features/home/ConnectParts.h"

#include "base/async/Clock.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/Animation.h"
#include "app/design/FlagView.h"
#include "app/design/Icons.h"
#include "app/design/Logo.h"
#include "app/design/NetworkImage.h"
#include "app/design/QX.h"
#include "app/design/QXCard.h"
#include "app/design/Seen.h"
#include "app/design/Texts.h"
#include "app/features/home/ConnectView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qx {

// ---- Top bar ----

QWidget* connectTopBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 16, 20, 8);
    row->setSpacing(10);
    row->addWidget(new LogoView(26, 7));
    row->addWidget(plainLabel(QStringLiteral("Quorvex"), QX::font(17, QFont::ExtraBold), QX::color(QX::text)));
    row->addStretch(1);
    return bar;
}

// ---- IP box ----

IpBox::IpBox(const QString& flag, const QString& label, const QString& address, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 18, 12);
    row->setSpacing(12);
    flag_ = flagView({}, flag, 26);
    row->addWidget(flag_, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    label_ = new ElidedText({}, QX::font(11, QFont::DemiBold), QX::color(QX::muted));
    address_ = new ElidedText(address, QX::font(16, QFont::Bold), QX::color(QX::text));
    col->addWidget(label_);
    col->addWidget(address_);
    row->addLayout(col, 1);
    set(flag, label);
}

void IpBox::set(const QString& flag, const QString& label) {
    flag_->set({}, flag);
    label_->setText(label.toUpper());
}

QString IpBox::address() const { return address_->text(); }
QString IpBox::label() const { return label_->text(); }

void IpBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCard(p, QRectF(rect()), 16);
}

// ---- Live timer ----

LiveTimer::LiveTimer(Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), timer_(std::make_unique<SeenTimer>(this, clock, 1000, [this] { update(); })) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    start_ = clock_.nowMs();
    timer_->start();
}

LiveTimer::~LiveTimer() = default;

void LiveTimer::setConnectedAt(std::optional<std::int64_t> at) {
    if (haveGiven_ && at == given_) return;
    haveGiven_ = true;
    given_ = at;
    start_ = at ? *at : clock_.nowMs();
    update();
}

QString LiveTimer::text() const { return qs(liveTimerText((clock_.nowMs() - start_) / 1000)); }

bool LiveTimer::ticking() const { return timer_->ticking(); }

QSize LiveTimer::sizeHint() const {
    const QFontMetrics fm(QX::font(15, QFont::Bold));
    return {fm.horizontalAdvance(QStringLiteral("000:00:00")) + 4, fm.height() + 4};
}

void LiveTimer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(QX::font(15, QFont::Bold));
    p.setPen(QX::color(QX::accent));
    p.drawText(rect(), Qt::AlignCenter | ownTextOrder(text()), text());
}

// ---- Spin icon ----

SpinIcon::SpinIcon(QWidget* parent) : QWidget(parent), turn_(new AnimationController(800, this)) {
    setFixedSize(20, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(turn_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

void SpinIcon::setSpinning(bool spinning) {
    if (spinning == spinning_) return;
    spinning_ = spinning;
    if (spinning) {
        turn_->repeat();
    } else {
        turn_->setValue(0);
        update();
    }
}

double SpinIcon::angle() const { return 360.0 * turn_->value(); }

void SpinIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle());
    drawIcon(p, QRectF(-10, -10, 20, 20), QXIcon::refresh, QX::color(QX::accent), 20);
}

// ---- Server pill ----

namespace {
class PillFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintCard(p, QRectF(rect()), height() / 2.0);
    }
};

class RefreshSquare : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QX::withOpacity(QX::accent, 0.14));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};
}  // namespace

ServerPill::ServerPill(QWidget* parent) : QWidget(parent) {
    auto* face = new PillFace;
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(10, 10, 18, 10);
    row->setSpacing(12);

    auto* square = new RefreshSquare;
    square->setFixedSize(40, 40);
    auto* sq = new QVBoxLayout(square);
    sq->setContentsMargins(10, 10, 10, 10);
    spin_ = new SpinIcon;
    sq->addWidget(spin_);
    refresh_ = new TvFocusable(square, [this] {
        if (!refreshing_ && onRefresh_) onRefresh_();
    });
    refresh_->setFocusRadius(12);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = new ElidedText({}, QX::font(15, QFont::Bold), QX::color(QX::text));
    subtitle_ = new ElidedText({}, QX::font(12.5), QX::color(QX::muted));
    names->addWidget(title_);
    names->addWidget(subtitle_);
    row->addLayout(names, 1);

    auto* chevron = new QLabel;
    chevron->setPixmap(iconPixmap(QXIcon::chevronRight, QX::color(QX::muted), 22, 2.0));
    chevron->setFixedSize(22, 22);
    chevron->setScaledContents(true);
    row->addWidget(chevron, 0, Qt::AlignVCenter);

    body_ = new TvFocusable(face, [this] {
        if (onTap_) onTap_();
    });
    body_->setFocusRadius(32);
    AccessibleFacts pill;
    pill.role = QAccessible::Button;
    pill.name = [this] { return title_->text(); };
    pill.description = [this] { return subtitle_->text(); };
    setAccessibleFacts(body_, std::move(pill));
    AccessibleFacts refresh;
    refresh.role = QAccessible::Button;
    refresh.name = [] { return trq("perapp_refresh"); };
    refresh.leaf = true;
    setAccessibleFacts(refresh_, std::move(refresh));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(body_);
}

void ServerPill::set(const QString& title, const QString& subtitle, bool refreshing) {
    const bool renamed = title != title_->text() || subtitle != subtitle_->text();
    title_->setText(title);
    subtitle_->setText(subtitle);
    refreshing_ = refreshing;
    spin_->setSpinning(refreshing);
    refresh_->setOnTap(refreshing ? std::function<void()>() : std::function<void()>([this] {
        if (!refreshing_ && onRefresh_) onRefresh_();
    }));
    if (renamed) announceName(body_);
}

QString ServerPill::title() const { return title_->text(); }
QString ServerPill::subtitle() const { return subtitle_->text(); }

// ---- Flag background ----

FlagBackground::FlagBackground(const std::string& code, QWidget* parent)
    : QWidget(parent), code_(code), image_(new NetworkImageView(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    image_->setOpacity(0.30);
    // The gradient of the background colour over the picture, kept with it (drawn only while there is one).
    image_->setOverlay([](QPainter& p, const QRect& box) {
        QLinearGradient g(0, box.top(), 0, box.bottom() + 1);
        g.setColorAt(0.0, QX::withOpacity(QX::background, 0.52));
        g.setColorAt(0.5, QX::withOpacity(QX::background, 0.86));
        g.setColorAt(1.0, QX::withOpacity(QX::background, 1.0));
        p.fillRect(box, g);
    });
    image_->setImage(anhCoNen(code));
}

bool FlagBackground::hasPicture() const { return image_->hasPicture(); }

void FlagBackground::resizeEvent(QResizeEvent*) { image_->setGeometry(rect()); }

// ---- Burst ----

BurstLook burstLook(double a, bool turnedOn, double w, double h) {
    BurstLook l;
    if (a <= 0) return l;
    l.visible = true;
    l.color = turnedOn ? 0xFF27C2A8u : 0xFF6C7A99u;
    l.cx = w / 2;
    l.cy = 0.42 * h;
    const double r = 1.05 * std::max(w, h);
    const double e = curves::easeOutCubic(std::clamp(a, 0.0, 1.0));
    l.flashRadius = r * e;
    l.flashOpacity = 0.2 * (1 - a);
    for (double d : {0.0, 0.18}) {
        double b = std::clamp((a - d) / (1 - d), 0.0, 1.0);
        if (b <= 0) continue;
        b = curves::easeOutCubic(b);
        l.rings.push_back({r * b, 3 * (1 - b) + 0.5, static_cast<int>(std::lround(0.55 * (1 - b) * 255))});
    }
    return l;
}

BurstLayer::BurstLayer(AnimationController* progress, QWidget* parent) : QWidget(parent), progress_(progress) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // Shown only while a burst runs: at its end it draws nothing, and a shown layer over the whole
    // screen would have every frame below it composed through it.
    connect(progress_, &AnimationController::valueChanged, this, [this] {
        setVisible(progress_->isAnimating());
        update();
    });
    connect(progress_, &AnimationController::finished, this, &QWidget::hide);
    setVisible(false);
}

void BurstLayer::setTurnedOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void BurstLayer::paintEvent(QPaintEvent*) {
    const BurstLook l = burstLook(progress_->value(), on_, width(), height());
    if (!l.visible) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = QColor::fromRgba(l.color);
    if (l.flashRadius > 0) {
        QRadialGradient g(QPointF(l.cx, l.cy), l.flashRadius);
        QColor inner = c;
        inner.setAlphaF(std::clamp(l.flashOpacity, 0.0, 1.0));
        QColor outer = c;
        outer.setAlpha(0);
        g.setColorAt(0, inner);
        g.setColorAt(1, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(l.cx, l.cy), l.flashRadius, l.flashRadius);
    }
    p.setBrush(Qt::NoBrush);
    for (const BurstRing& ring : l.rings) {
        QColor rc = c;
        rc.setAlpha(ring.alpha);
        p.setPen(QPen(rc, ring.width));
        p.drawEllipse(QPointF(l.cx, l.cy), ring.radius, ring.radius);
    }
}

}  // namespace qx
