#include "app/features/home/ConnectScreen.h"

#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/design/Accessible.h"
#include "app/design/AnimatedSwitcher.h"
#include "app/design/Animation.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/Motion.h"
#include "app/design/NetworkImage.h"
#include "app/design/PowerButton.h"
#include "app/design/PageBackground.h"
#include "app/design/QX.h"
#include "app/design/QXToast.h"
#include "app/design/Texts.h"
#include "app/design/TickerMode.h"
#include "app/features/home/ConnectParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qx {

namespace {

constexpr int kMaxWidth = 440;
constexpr std::int64_t kBurstMs = 900;
constexpr std::int64_t kGlowMs = 700;
constexpr std::int64_t kLockdownMs = 1'000;

QFont headlineFont() { return QX::font(26, QFont::ExtraBold); }

QWidget* headlineView(const ConnectView& v) {
    if (v.shimmer)
        return new ShimmerText(qs(v.headline), headlineFont(), QColor::fromRgba(0xFF3FA98F),
                               QColor::fromRgba(0xFFEAFFFA), 1900);
    auto* l = plainLabel(qs(v.headline), headlineFont(), QX::color(QX::text));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QString headlineText(QWidget* w) {
    if (auto* s = qobject_cast<ShimmerText*>(w)) return s->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

Task<void> precacheQuietly(QUrl url) { co_await ImageCache::instance().precache(std::move(url)); }

}  // namespace

// The middle block: a column whose items may overlap the one above (the power button's glow room
// reaches under the headline). Items keep their own height; those without a fixed width fill it.
class OverlapColumn : public QWidget {
public:
    void add(QWidget* w, int gapBefore) {
        w->setParent(this);
        items_.push_back({w, gapBefore});
    }
    void relayout() {
        updateGeometry();
        place();
    }
    QSize sizeHint() const override {
        int wMax = 0;
        for (const auto& it : items_) wMax = std::max(wMax, it.w->sizeHint().width());
        return {wMax, heightAt(std::max(wMax, width()))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    struct Item {
        QWidget* w;
        int gap;
    };
    int itemHeight(QWidget* w, int width) const {
        const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        return std::clamp(h, w->minimumHeight(), w->maximumHeight());
    }
    int heightAt(int width) const {
        int y = 0;
        for (const auto& it : items_) {
            if (it.w->isHidden()) continue;
            y += it.gap + itemHeight(it.w, width);
        }
        return std::max(0, y);
    }
    void place() {
        int y = 0;
        for (const auto& it : items_) {
            if (it.w->isHidden()) continue;
            y += it.gap;
            const int h = itemHeight(it.w, width());
            const bool fixedWidth = it.w->minimumWidth() == it.w->maximumWidth();
            const int w = fixedWidth ? it.w->width() : width();
            it.w->setGeometry((width() - w) / 2, y, w, h);
            y += h;
        }
    }
    std::vector<Item> items_;
};


ConnectScreen::ConnectScreen(ConnectBinding binding, std::function<void()> onOpenServers, QWidget* parent)
    : QWidget(parent),
      b_(std::move(binding)),
      onOpenServers_(std::move(onOpenServers)),
      burst_(new AnimationController(kBurstMs, this, 0, 1, b_.clock)),
      glow_(new AnimationController(kGlowMs, this, 0, 1, b_.clock)) {
    if (!b_.lockdown) b_.lockdown = [] { return docLockdown(); };
    setAttribute(Qt::WA_OpaquePaintEvent);  // the backdrop covers it whole: nothing below is painted
    connect(glow_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));

    flagBg_ = new AnimatedSwitcher(600, 0, this);
    flagBg_->setAttribute(Qt::WA_TransparentForMouseEvents);

    scroll_ = new QScrollArea(this);
    scroll_->setFocusPolicy(Qt::NoFocus);  // not a stop itself: Tab reaches its controls and scrolls them into view
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 18);
    col->setSpacing(0);
    col->addWidget(connectTopBar());
    col->addStretch(1);

    middle_ = new OverlapColumn;
    middle_->setMaximumWidth(kMaxWidth - 40);
    middle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    power_ = new PowerButton([this] { toggle(); });
    power_->setFixedSize(power_->sizeHint());
    middle_->add(power_, 0);
    headline_ = new AnimatedSwitcher(320);
    headline_->setFixedHeight(QFontMetrics(headlineFont()).height() + 6);
    headline_->setMinimumWidth(1);
    // The button's glow room reaches under the headline.
    middle_->add(headline_, -PowerButton::kGlowMargin + 14);
    subline_ = plainLabel({}, QX::font(14), QX::color(QX::muted), true);
    subline_->setAlignment(Qt::AlignCenter);
    middle_->add(subline_, 6);
    ip_ = new AnimatedSwitcher(400, 0.25);
    ip_->setFixedHeight(66);
    ip_->setMinimumWidth(1);
    middle_->add(ip_, 18);
    timer_ = new LiveTimer(clock());
    timer_->setFixedSize(timer_->sizeHint());
    middle_->add(timer_, 10);
    auto* midRow = new QHBoxLayout;
    midRow->setContentsMargins(20, 0, 20, 0);
    midRow->addStretch(1);
    midRow->addWidget(middle_, 100);
    midRow->addStretch(1);
    col->addLayout(midRow);
    col->addStretch(1);

    pill_ = new ServerPill;
    pill_->setMaximumWidth(kMaxWidth - 40);
    pill_->setOnTap([this] {
        if (onOpenServers_) onOpenServers_();
    });
    pill_->setOnRefresh([this] {
        if (b_.refreshConnect) spawn(b_.refreshConnect(), "refresh connect");
    });
    pill_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* pillRow = new QHBoxLayout;
    pillRow->setContentsMargins(20, 0, 20, 0);
    pillRow->addStretch(1);
    pillRow->addWidget(pill_, 100);
    pillRow->addStretch(1);
    col->addLayout(pillRow);
    scroll_->setWidget(page);
    page->setAutoFillBackground(false);  // setWidget turned it on: the background shows through

    burstLayer_ = new BurstLayer(burst_, this);
    describeForAccessibility();

    if (b_.notifier) connect(b_.notifier, &AppStateNotifier::changed, this, [this] { sync(); });
    sync();
}

ConnectScreen::~ConnectScreen() = default;

Clock& ConnectScreen::clock() const { return b_.clock ? *b_.clock : Clock::instance(); }

IpBox* ConnectScreen::ipBox() const { return qobject_cast<IpBox*>(ip_->current()); }
QWidget* ConnectScreen::headline() const { return headline_->current(); }
QWidget* ConnectScreen::flagBackground() const { return flagBg_->current(); }
double ConnectScreen::glow() const { return glow_->value(); }

void ConnectScreen::sync() {
    if (!b_.read) return;
    const ConnectInputs in = b_.read();
    const ConnectView v = connectView(in);
    const bool first = !synced_;
    synced_ = true;

    power_->setState(v.on, v.busy, v.progress);

    QWidget* shown = headline_->current();
    const bool shimmerNow = qobject_cast<ShimmerText*>(shown) != nullptr;
    if (!shown || headlineText(shown) != qs(v.headline) || shimmerNow != v.shimmer) headline_->setChild(headlineView(v));
    if (subline_->text() != qs(v.subline)) {
        subline_->setText(qs(v.subline));
        middle_->relayout();
    }

    auto* box = ipBox();
    if (!box || box->address() != qs(v.address)) {
        ip_->setChild(new IpBox(qs(v.flag), qs(v.label), qs(v.address)));
    } else {
        box->set(qs(v.flag), qs(v.label));
    }
    if (timer_->isHidden() == v.on) {
        timer_->setVisible(v.on);
        middle_->relayout();
    }
    timer_->setConnectedAt(in.connectedAt);

    pill_->set(qs(v.pillTitle), qs(v.pillSubtitle), in.refreshing);

    auto* bg = qobject_cast<FlagBackground*>(flagBg_->current());
    const std::string bgCode = bg ? bg->code() : std::string();
    if (bgCode != v.code) flagBg_->setChild(v.code.empty() ? nullptr : new FlagBackground(v.code));

    if (first || (v.on != view_.on)) {
        if (first) glow_->setValue(v.on ? 1 : 0);
        else glow_->animateTo(v.on ? 1 : 0);
    }
    const bool headlineChanged = first || v.headline != view_.headline;
    const bool ipChanged = first || v.address != view_.address || v.label != view_.label;
    view_ = v;
    // What a screen reader reads follows the state: told once the new view is in place.
    if (headlineChanged) {
        announceName(headline_);
        announceName(power_);
    }
    if (ipChanged) announceName(ip_);

    // The once-only reactions run right after this build, while the screen still stands.
    const ConnectReactions r = connectReactions(memory_, in);
    if (r.burst || r.toast || r.dialog) {
        QPointer<ConnectScreen> self(this);
        clock().post([self, r, in] {
            if (self) self->react(r, in);
        });
    }
}

// The painted parts, as assistive technology reads them: the texts with their current values.
void ConnectScreen::describeForAccessibility() {
    AccessibleFacts power;
    power.name = [this] {
        const ConnectView& v = view_;
        return trq(v.disconnecting ? "disconnecting" : v.busy ? "connecting" : v.on ? "tray_disconnect" : "tray_connect");
    };
    setAccessibleFacts(power_, std::move(power));

    AccessibleFacts headline;
    headline.role = QAccessible::StaticText;
    headline.name = [this] { return qs(view_.headline); };
    headline.leaf = true;
    headline.live = true;  // what the connection is doing, told wherever the person is
    setAccessibleFacts(headline_, std::move(headline));

    AccessibleFacts ip;
    ip.role = QAccessible::StaticText;
    ip.name = [this] { return qs(view_.address); };
    ip.description = [this] { return qs(view_.label); };
    ip.leaf = true;
    setAccessibleFacts(ip_, std::move(ip));

    AccessibleFacts counter;
    counter.role = QAccessible::StaticText;
    counter.name = [this] { return timer_->text(); };
    counter.leaf = true;
    setAccessibleFacts(timer_, std::move(counter));
}

void ConnectScreen::react(const ConnectReactions& r, const ConnectInputs& in) {
    if (r.burst) fireBurst(*r.burst);
    if (r.toast) showErrorToast(in);
    if (r.dialog) showGamesDirect(in);
}

void ConnectScreen::fireBurst(bool turnedOn) {
    burstOn_ = turnedOn;
    burstLayer_->setTurnedOn(turnedOn);
    if (TickerMode::enabledAt(this)) {
        burst_->setValue(0);
        burst_->forward();
    } else {
        // A hidden tab never plays it later.
        burst_->stop();
        burst_->setValue(0);
    }
}

void ConnectScreen::showErrorToast(const ConnectInputs& in) {
    const ConnectToast t = connectToast(in);
    if (t.offerOptimal) {
        auto useOptimal = b_.useOptimalAndConnect;
        showQXToast(this, qs(t.message), QXToastType::error, trq("use_optimal"), [useOptimal] {
            if (useOptimal) spawn(useOptimal(), "use optimal");
        });
    } else {
        showQXToast(this, qs(t.message), QXToastType::error);
    }
}

void ConnectScreen::showGamesDirect(const ConnectInputs& in) {
    ConfirmSpec spec;
    spec.title = trq("game_direct_title");
    spec.body = trq("game_direct_body");
    for (const std::string& line : gamesDirectLines(in.gameRoute)) spec.lines.push_back(qs(line));
    spec.noLabel = trq("game_direct_ok");
    spec.noTone = DialogTone::plain;
    spec.yesLabel = trq("game_force_vpn");
    spec.yesTone = DialogTone::accent;
    QPointer<ConnectScreen> self(this);
    askConfirm(this, spec, [self](bool yes) {
        if (!self) return;
        const ConnectBinding& b = self->b_;
        if (yes) {
            if (b.vanDiQuaVpn) b.vanDiQuaVpn();
            if (b.read && b.read().conn == VpnConn::off) self->toggle();
        } else if (b.anThongBaoDiThang) {
            b.anThongBaoDiThang();
        }
    });
}

void ConnectScreen::toggle() { spawn(toggleTask(this, b_), "power button"); }

Task<void> ConnectScreen::toggleTask(QPointer<ConnectScreen> self, ConnectBinding b) {
    if (!b.read || !b.toggle) co_return;
    if (b.read().conn == VpnConn::on) {
        const bool go = co_await mayDisconnect(self, b);
        // A connection that dropped while the question was open is not toggled back on.
        if (!go || !self || b.read().conn != VpnConn::on) co_return;
    }
    auto before = [self](const ServerModel& s) {
        if (self && !s.countryCode.empty()) spawn(precacheQuietly(anhCoNen(s.countryCode).url), "flag precache");
    };
    co_await b.toggle(before);
}

Task<bool> ConnectScreen::mayDisconnect(QPointer<ConnectScreen> self, ConnectBinding b) {
    Clock& clock = b.clock ? *b.clock : Clock::instance();
    std::optional<std::optional<LockdownState>> answer;
    try {
        answer = co_await withTimeout(clock, b.lockdown(), kLockdownMs);
    } catch (...) {
        answer.reset();
    }
    if (!answer || !*answer || !(*answer)->active || !self) co_return true;
    ConfirmSpec spec;
    spec.title = trq("dc_lock_title");
    spec.body = trq("dc_lock_body");
    spec.noLabel = trq("dc_lock_cancel");
    spec.noTone = DialogTone::accent;
    spec.yesLabel = trq("dc_lock_ok");
    spec.yesTone = DialogTone::muted;
    spec.noFirst = true;
    spec.focusNo = true;
    const bool yes = co_await confirm(self, spec);
    co_return yes;
}

void ConnectScreen::resizeEvent(QResizeEvent*) {
    flagBg_->setGeometry(rect());
    scroll_->setGeometry(rect());
    burstLayer_->setGeometry(rect());
    burstLayer_->raise();
}

// Painted straight into the dirty region (Qt clips to it): a frame of an animation
// above costs its own area, and no window-sized picture is kept for it.
void ConnectScreen::paintEvent(QPaintEvent*) {
    const double g = glow_->value();
    QPainter p(this);
    paintPageGradient(p, rect());
    if (g > 0) {
        // Centred at the alignment (0, -0.25), radius 0.95 of the shorter side.
        const QPointF c(width() / 2.0, height() / 2.0 - 0.25 * height() / 2.0);
        const double r = 0.95 * std::min(width(), height());
        QRadialGradient glow(c, r);
        glow.setColorAt(0, QX::withOpacity(QX::accent, 0.16 * g));
        glow.setColorAt(1, QX::withOpacity(QX::accent, 0));
        p.fillRect(rect(), glow);
    }
}

}  // namespace qx
