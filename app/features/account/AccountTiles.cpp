// The account screen's rows with a life of their own: the devices row and the
// badges card with its dialog.
#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/design/Accessible.h"
#include "app/design/Navigator.h"
#include "app/design/QX.h"
#include "app/design/QXCard.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "app/design/WrapLayout.h"
#include "app/features/account/AccountLines.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/AccountScreen.h"
#include "app/features/account/DevicesScreen.h"
#include "app/features/account/TenureBadge.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace qx::detail {

// ---- DevicesTile ----

DevicesTile::DevicesTile(const AccountBinding& b, QWidget* parent) : QWidget(parent), b_(b) {
    row_ = new SettingsRow(QXIcon::devices, [this] { open(); });
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(row_);
}

void DevicesTile::sync(const AccountInputs& in) {
    limit_ = in.present ? in.maxDevices : 10;
    row_->setLabel(trq("manage_devices"));
    row_->setTrailingText(qs(devicesCountText(count_, limit_)));
}

void DevicesTile::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (loaded_) return;
    loaded_ = true;
    load();
}

void DevicesTile::load() {
    if (!b_.getDevices) return;
    spawn(read(QPointer<DevicesTile>(this), b_), "devices count");
}

Task<void> DevicesTile::read(QPointer<DevicesTile> self, AccountBinding b) {
    // No request number: the read that completes last sets the count.
    try {
        const std::vector<DeviceInfo> list = co_await b.getDevices();
        if (!self) co_return;
        self->count_ = static_cast<int>(list.size());
        self->row_->setTrailingText(qs(devicesCountText(self->count_, self->limit_)));
    } catch (...) {
    }
}

void DevicesTile::open() {
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    QPointer<DevicesTile> self(this);
    nav->push(new DevicesScreen(b_, limit_), RouteInfo{"DevicesScreen"}, [self](const QVariant&) {
        if (self) self->load();
    });
}

// ---- BadgesCard ----

class BadgesCard::Chip : public QWidget {
public:
    Chip(const TenureBadge& badge, std::function<void()> onTap) : badge_(badge) {
        setFixedSize(kSide + 2 * kGlow, kSide + 2 * kGlow);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* tap = new Tappable(nullptr, std::move(onTap));
        // The emoji is painted: the badge is read by its name, and whether it is earned.
        AccessibleFacts facts;
        facts.name = [this] { return trq(badge_.nameKey()); };
        facts.description = [this] { return earned_ ? trq("earned_badge") : QString(); };
        setAccessibleFacts(tap, std::move(facts));
        lay->addWidget(tap);
    }
    void setEarned(bool on) {
        earned_ = on;
        update();
    }
    static constexpr int kSide = 44, kGlow = 1;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(kGlow, kGlow, kSide, kSide);
        const QRgb c = rarityColor(badge_.rarity);
        if (earned_) {
            for (int i = kGlow; i > 0; --i) {  // a soft glow that ends inside the view
                p.setPen(QPen(QX::withOpacity(c, 0.35), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box.adjusted(-i, -i, i, i), 12 + i, 12 + i);
            }
            p.setPen(QPen(QX::color(c), 1.5));
            p.setBrush(QX::withOpacity(c, 0.16));
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 30), 1));
            p.setBrush(QColor(255, 255, 255, 10));
        }
        p.drawRoundedRect(box, 12, 12);
        p.setOpacity(earned_ ? 1.0 : 0.3);
        p.setFont(QX::font(22));
        p.setPen(QX::color(QX::text));
        p.drawText(box, Qt::AlignCenter, qs(badge_.emoji));
    }

private:
    const TenureBadge& badge_;
    bool earned_ = false;
};

BadgesCard::BadgesCard(QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    headline_ = plainLabel({}, QX::font(14, QFont::Bold), QX::color(QX::text), true);
    col->addWidget(headline_);
    chipArea_ = new QWidget;
    col->addWidget(chipArea_);
    // The chips wrap against the area's own width whenever it changes.
    auto* chipRows = new WrapLayout(chipArea_, 2);
    for (std::size_t i = 0; i < kTenureBadges.size(); ++i) {
        auto* chip = new Chip(kTenureBadges[i], [this, i] { show(static_cast<int>(i)); });
        chipRows->addWidget(chip);
        chips_.push_back(chip);
    }
    hint_ = plainLabel({}, QX::font(12), QX::color(QX::muted), true);
    col->addWidget(hint_);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new QXCard(content, QMargins(16, 14, 16, 14)));
}

void BadgesCard::sync(double years) {
    years_ = years;
    headline_->setText(qs(badgesHeadline(years)));
    hint_->setText(trq("badges_hint"));
    for (std::size_t i = 0; i < chips_.size(); ++i)
        static_cast<Chip*>(chips_[i])->setEarned(badgeEarned(kTenureBadges[i], years));
}

QString BadgesCard::headline() const { return headline_->text(); }

void BadgesCard::show(int index) {
    const TenureBadge& badge = kTenureBadges.at(static_cast<std::size_t>(index));
    (new BadgeDialog(dialogHost(this), badge, badgeEarned(badge, years_)))->setOpenedFrom(this);
}

// ---- BadgeDialog ----

namespace {

class BadgeArt : public QWidget {
public:
    BadgeArt(const TenureBadge& badge, bool earned) : badge_(badge), earned_(earned) { setFixedSize(76, 76); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRgb c = rarityColor(badge_.rarity);
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (earned_) {
            QRadialGradient g(box.center(), box.width() / 2);
            g.setColorAt(0, QX::withOpacity(c, 0.45));
            g.setColorAt(1, QX::withOpacity(c, 0.08));
            for (int i = 4; i > 0; --i) {
                p.setPen(QPen(QX::withOpacity(c, 0.07 * (5 - i)), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box.adjusted(-i, -i, i, i), 20 + i, 20 + i);
            }
            p.setPen(QPen(QX::color(c), 2));
            p.setBrush(g);
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 30), 1));
            p.setBrush(QColor(255, 255, 255, 10));
        }
        p.drawRoundedRect(box, 20, 20);
        p.setOpacity(earned_ ? 1.0 : 0.4);
        p.setFont(QX::font(34));
        p.setPen(QX::color(QX::text));
        p.drawText(box, Qt::AlignCenter, qs(badge_.emoji));
    }

private:
    const TenureBadge& badge_;
    bool earned_;
};

// The rarity line: a larger pill, centred in the dialog's width.
class Pill : public TintPill {
public:
    Pill(const QString& text, QRgb color) : TintPill(text, color, QMargins(12, 4, 12, 4)) {
        setFont(QX::font(12, QFont::Bold));
        setAlignment(Qt::AlignCenter);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
};

}  // namespace

BadgeDialog::BadgeDialog(QWidget* window, const TenureBadge& badge, bool earned) : ModalOverlay(window, 20) {
    auto* col = new QVBoxLayout(card());
    col->setContentsMargins(22, 22, 22, 16);
    col->setSpacing(10);
    col->addWidget(new BadgeArt(badge, earned), 0, Qt::AlignHCenter);
    col->addWidget(new Pill(QStringLiteral("\u2726 ") + trq(badge.rarityKey()), rarityColor(badge.rarity)), 0,
                   Qt::AlignHCenter);
    auto* name = plainLabel(trq(badge.nameKey()), QX::font(17, QFont::Bold), QX::color(QX::text), true);
    name->setAlignment(Qt::AlignCenter);
    col->addWidget(name);
    auto* desc = plainLabel(trq(badge.descKey()), QX::font(13), QX::color(QX::muted), true);
    desc->setAlignment(Qt::AlignCenter);
    col->addWidget(desc);
    status_ = plainLabel(earned ? trq("earned_badge") : QStringLiteral("\U0001F512 ") + trq("badge_keep_going"),
                         QX::font(13, QFont::DemiBold), QX::color(earned ? QX::accent : QX::warning), true);
    status_->setAlignment(Qt::AlignCenter);
    status_->setContentsMargins(10, 8, 10, 8);
    col->addWidget(status_);
    QLabel* closeText = plainLabel(trq("close"), QX::font(14, QFont::Bold), QX::color(QX::muted));
    auto* close = new Tappable(closeText, [this] { dismiss(); });
    close->setRingRoom(true);
    close_ = close;
    col->addWidget(close_, 0, Qt::AlignHCenter);
    open(close_);
}

QString BadgeDialog::statusText() const { return status_->text(); }

}  // namespace qx::detail
