#include "app/features/browser/BrowserPanels.h"

#include "app/core/browser/BrowserScreenState.h"

#include "app/design/Texts.h"
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/tv/ArrowFocus.h"
#include "app/core/tv/FocusRing.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/Icons.h"
#include "app/design/Logo.h"
#include "app/design/QX.h"
#include "app/features/browser/BrowserParts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <map>

namespace qx::browser {

namespace {


// One centred line: a mark then the text, in a colour; its height.
double markedLine(QPainter& p, double y, double width, QXIcon icon, const QString& text, QRgb color, double px,
                  bool boxed = false) {
    p.setFont(QX::font(px, QFont::Medium));
    const QFontMetricsF fm(p.font());
    const double textW = std::min(fm.horizontalAdvance(text), width - 80);
    const double total = 22 + 8 + textW;
    const double x = (width - total) / 2;
    const double h = std::max(22.0, fm.height());
    const QRectF mark(x, y + (h - 22) / 2, 22, 22);
    if (boxed) {
        p.setPen(QPen(QX::withOpacity(color, 0.5), 1));
        p.setBrush(QX::withOpacity(color, 0.12));
        p.drawRoundedRect(mark, 6, 6);
    }
    drawIcon(p, mark, icon, QX::color(color), 15);
    p.setPen(QX::color(color));
    p.drawText(QRectF(x + 30, y, textW, h), Qt::AlignVCenter | Qt::AlignLeft | ownTextOrder(text),
               fm.elidedText(text, Qt::ElideRight, textW));
    return h;
}

const std::map<QString, QXIcon>& entryIcons() {
    static const std::map<QString, QXIcon> icons = {
        {QStringLiteral("browser_open_newtab"), QXIcon::openInNew}, {QStringLiteral("browser_copy_link"), QXIcon::link},
        {QStringLiteral("img_open_newtab"), QXIcon::openInNew},     {QStringLiteral("img_copy"), QXIcon::copy},
        {QStringLiteral("img_download"), QXIcon::download}};
    return icons;
}

// One entry of the sheet: its mark and label, in the layout's direction.
class SheetEntryFace : public QWidget {
public:
    SheetEntryFace(QXIcon icon, QString label) : icon_(icon), label_(std::move(label)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF mark(rtl ? width() - 34 : 12, (height() - 22) / 2.0, 22, 22);
        drawIcon(p, mark, icon_, QX::color(QX::text), 19);
        p.setPen(QX::color(QX::text));
        p.setFont(QX::font(14.5, QFont::Medium));
        const QRectF box = QRectF(rect()).adjusted(rtl ? 12 : 48, 0, rtl ? -48 : -12, 0);
        p.drawText(box, static_cast<int>(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft)) | ownTextOrder(label_),
                   p.fontMetrics().elidedText(label_, Qt::ElideRight, static_cast<int>(box.width())));
    }

private:
    QXIcon icon_;
    QString label_;
};

}  // namespace

// ---- VPN banner ----

VpnBanner::VpnBanner(BrowserScreenState& state, QWidget* parent)
    : QWidget(parent), state_(state), spinner_(new Spinner(14, QX::warning, this)), ring_(new FocusRing(this)) {
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    ring_->setRadius(6);
    spinner_->move(16, (height() - spinner_->height()) / 2);
    // Read as its button while it connects on a press; while connecting, as the line it shows.
    AccessibleFacts facts;
    facts.role = QAccessible::Button;
    facts.name = [this] { return connecting_ ? text() : qtr("browser_vpn_on_cta"); };
    facts.description = [this] { return connecting_ ? QString() : text(); };
    facts.press = [this] { connectNow(); };
    facts.available = [this] { return !connecting_; };
    facts.leaf = true;
    setAccessibleFacts(this, std::move(facts));
}

void VpnBanner::sync() {
    auto app = state_.app();
    const bool was = connecting_;
    connecting_ = app && app->conn() == VpnConn::connecting;
    spinner_->setVisible(connecting_);
    setCursor(connecting_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (was != connecting_) announceName(this);
    update();
}

bool VpnBanner::showsFocusRing() const { return ring_->ringShown(); }

void VpnBanner::connectNow() {
    if (connecting_) return;
    spawn(state_._quickConnectVpn(), "browser banner");
}

void VpnBanner::keyPressEvent(QKeyEvent* e) {
    if (isPressKey(*e)) {
        connectNow();
        return;
    }
    QWidget::keyPressEvent(e);
}

void VpnBanner::focusInEvent(QFocusEvent* e) {
    ring_->focusIn(*e);
    QWidget::focusInEvent(e);
}

void VpnBanner::focusOutEvent(QFocusEvent* e) {
    ring_->focusOut(*e);
    QWidget::focusOutEvent(e);
}

void VpnBanner::resizeEvent(QResizeEvent* e) {
    ring_->sync();
    QWidget::resizeEvent(e);
}

QString VpnBanner::text() const { return connecting_ ? qtr("connecting") : qtr("browser_vpn_off"); }

void VpnBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QX::withOpacity(QX::warning, 0.10));
    p.fillRect(QRectF(0, height() - 1, width(), 1), QX::withOpacity(QX::warning, 0.25));
    double x = 16;
    if (connecting_) {
        x = 40;
    } else {
        drawIcon(p, QRectF(12, (height() - 20) / 2.0, 20, 20), QXIcon::warning, QX::color(QX::warning), 17);
        x = 40;
    }
    p.setFont(QX::font(13, QFont::Medium));
    p.setPen(QX::color(QX::text));
    double right = width() - 12;
    if (!connecting_) {
        const QString cta = qtr("browser_vpn_on_cta");
        p.setFont(QX::font(12.5, QFont::Bold));
        const double w = QFontMetricsF(p.font()).horizontalAdvance(cta) + 28;
        const QRectF button(width() - 12 - w, 6, w, height() - 12);
        p.setPen(Qt::NoPen);
        p.setBrush(QX::color(QX::accent));
        p.drawRoundedRect(button, button.height() / 2, button.height() / 2);
        p.setPen(QX::color(QX::onAccent));
        p.drawText(button, Qt::AlignCenter | ownTextOrder(cta), cta);
        right = button.left() - 10;
        p.setFont(QX::font(13, QFont::Medium));
        p.setPen(QX::color(QX::text));
    }
    const QRectF box(x, 0, right - x, height());
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | ownTextOrder(text()), p.fontMetrics().elidedText(text(), Qt::ElideRight, int(box.width())));
}

void VpnBanner::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    connectNow();
}

// ---- new-tab page ----

NewTabPage::NewTabPage(BrowserScreenState& state, std::function<void()> focusAddress, QWidget* parent)
    : QWidget(parent), state_(state), focusAddress_(std::move(focusAddress)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void NewTabPage::sync() {
    auto app = state_.app();
    adBlockOn_ = state_.adBlockActive();
    vpnPrompt_ = app && app->conn() != VpnConn::on;
    update();
}

QRectF NewTabPage::searchBox() const {
    const double top = height() / 2.0 + (vpnPrompt_ ? 96 : 66);
    return QRectF((width() - 280) / 2.0, top, 280, 46);
}

void NewTabPage::clickSearchBox() {
    if (focusAddress_) focusAddress_();
}

void NewTabPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QX::color(QX::background));
    double y = height() / 2.0 - 150;
    qx::paintLogo(p, QRectF((width() - 76) / 2.0, y, 76, 76));
    y += 76 + 18;
    p.setPen(QX::color(QX::text));
    p.setFont(QX::font(22, QFont::ExtraBold));
    p.drawText(QRectF(20, y, width() - 40, 32), Qt::AlignCenter | ownTextOrder(qtr("browser_title")), qtr("browser_title"));
    y += 34;
    p.setPen(QX::color(QX::muted));
    p.setFont(QX::font(13.5));
    p.drawText(QRectF(20, y, width() - 40, 22), Qt::AlignCenter | ownTextOrder(qtr("browser_sub")), qtr("browser_sub"));
    y += 36;
    if (adBlockOn_)
        y += markedLine(p, y, width(), QXIcon::shield, qtr("browser_adblock_on"), QX::accent, 13);
    else
        y += markedLine(p, y, width(), QXIcon::lightbulb, qtr("browser_adblock_hint"), QX::warning, 13);
    if (vpnPrompt_) {
        y += 10;
        markedLine(p, y, width(), QXIcon::vpnKey, qtr("browser_vpn_prompt"), QX::warning, 13, true);
    }
    const QRectF box = searchBox();
    p.setPen(QPen(QX::color(QX::hairline), 1));
    p.setBrush(QX::color(QX::surface));
    p.drawRoundedRect(box, 23, 23);
    drawIcon(p, QRectF(box.left() + 12, box.top() + 12, 22, 22), QXIcon::search, QX::color(QX::muted), 18);
    p.setPen(QX::color(QX::muted));
    p.setFont(QX::font(13.5));
    p.drawText(box.adjusted(42, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft | ownTextOrder(qtr("browser_hint")),
               p.fontMetrics().elidedText(qtr("browser_hint"), Qt::ElideRight, int(box.width() - 56)));
}

void NewTabPage::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && searchBox().contains(e->position())) clickSearchBox();
}

// ---- snack ----

Snack::Snack(QWidget* page) : QWidget(page), timer_(std::make_unique<Timer>(Clock::instance())) { hide(); }
Snack::~Snack() = default;

void Snack::show(const QString& text, std::int64_t ms, const QString& action, std::function<void()> onAction) {
    text_ = text;
    action_ = action;
    onAction_ = std::move(onAction);
    place();
    QWidget::show();
    raise();
    update();
    const QPointer<Snack> self(this);
    timer_->start(ms, [self] {
        if (self) self->hide();
    });
}

void Snack::place() {
    QWidget* page = parentWidget();
    if (!page) return;
    QFont f = QX::font(13.5, QFont::Medium);
    const QFontMetricsF fm(f);
    double w = fm.horizontalAdvance(text_) + 36;
    if (!action_.isEmpty()) w += QFontMetricsF(QX::font(13.5, QFont::Bold)).horizontalAdvance(action_) + 28;
    w = std::min(w, page->width() - 40.0);
    setGeometry(int((page->width() - w) / 2), page->height() - 24 - 44, int(w), 44);
}

QRectF Snack::actionRect() const {
    if (action_.isEmpty()) return {};
    const double w = QFontMetricsF(QX::font(13.5, QFont::Bold)).horizontalAdvance(action_) + 24;
    return QRectF(width() - w - 6, 0, w, height());
}

void Snack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QX::color(QX::hairline), 1));
    p.setBrush(QX::color(0xF0182238));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const QRectF a = actionRect();
    p.setFont(QX::font(13.5, QFont::Medium));
    p.setPen(QX::color(QX::text));
    const double right = a.isNull() ? width() - 18 : a.left();
    p.drawText(QRectF(18, 0, right - 18, height()), Qt::AlignVCenter | Qt::AlignLeft | ownTextOrder(text_),
               p.fontMetrics().elidedText(text_, Qt::ElideRight, int(right - 18)));
    if (!a.isNull()) {
        p.setFont(QX::font(13.5, QFont::Bold));
        p.setPen(QX::color(QX::accent));
        p.drawText(a, Qt::AlignCenter | ownTextOrder(action_), action_);
    }
}

void Snack::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !actionRect().contains(e->position())) return;
    auto action = onAction_;
    hide();
    timer_->stop();
    if (action) action();
}

// ---- long-press sheet ----

HitMenuSheet::HitMenuSheet(QWidget* page, BrowserScreenState& state, HitMenu menu, std::function<void()> onClosed)
    : QWidget(page), menu_(std::move(menu)), onClosed_(std::move(onClosed)) {
    BrowserScreenState* s = &state;
    if (menu_.link) {
        const std::string link = *menu_.link;
        entries_.push_back({QStringLiteral("browser_open_newtab"), [s, link] { s->openInNewTab(link); }});
        entries_.push_back({QStringLiteral("browser_copy_link"), [s, link] { s->copyLink(link); }});
    }
    if (menu_.image) {
        const std::string image = *menu_.image;
        if (!entries_.empty()) dividerBefore_ = static_cast<int>(entries_.size());
        entries_.push_back({QStringLiteral("img_open_newtab"), [s, image] { s->openInNewTab(image); }});
        entries_.push_back({QStringLiteral("img_copy"), [s, image] { spawn(s->_copyImage(image), "browser copy image"); }});
        entries_.push_back({QStringLiteral("img_download"), [s, image] { s->downloadImage(image); }});
    }
    setGeometry(page->rect());
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        const QString label = qtr(entries_[static_cast<std::size_t>(i)].key.toStdString());
        auto* button = new TvFocusable(new SheetEntryFace(entryIcons().at(entries_[static_cast<std::size_t>(i)].key), label),
                                       [this, i] { choose(i); }, this);
        button->setFocusRadius(10);
        button->setAccessibleName(label);
        buttons_.push_back(button);
    }
    placeEntries();
    ArrowFocus::install(this, Qt::Vertical);
    AccessibleFacts facts;
    facts.role = QAccessible::Dialog;
    facts.name = [this] { return headline(); };
    setAccessibleFacts(this, std::move(facts));
    page->installEventFilter(this);
    show();
    raise();
    if (!buttons_.empty()) buttons_.front()->setFocus(Qt::OtherFocusReason);
    else setFocus(Qt::OtherFocusReason);
}

QWidget* HitMenuSheet::entryButton(int index) const {
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

void HitMenuSheet::placeEntries() {
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        buttons_[static_cast<std::size_t>(i)]->setGeometry(entryRect(i).toAlignedRect());
}

HitMenuSheet::~HitMenuSheet() {
    if (!closed_) {
        closed_ = true;
        if (onClosed_) onClosed_();
    }
}

QString HitMenuSheet::headline() const { return QString::fromStdString(menu_.link ? *menu_.link : menu_.image.value_or("")); }

QRectF HitMenuSheet::cardRect() const {
    const double h = 56 + entries_.size() * 48.0 + (dividerBefore_ >= 0 ? 9 : 0) + 12;
    const double w = std::min(520.0, width() - 24.0);
    return QRectF((width() - w) / 2, height() - h - 12, w, h);
}

QRectF HitMenuSheet::entryRect(int i) const {
    const QRectF c = cardRect();
    double y = c.top() + 56 + i * 48.0;
    if (dividerBefore_ >= 0 && i >= dividerBefore_) y += 9;
    return QRectF(c.left() + 8, y, c.width() - 16, 48);
}

void HitMenuSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 120));
    const QRectF c = cardRect();
    p.setPen(QPen(QX::color(QX::hairline), 1));
    p.setBrush(QX::color(QX::surface));
    p.drawRoundedRect(c, 18, 18);
    p.setPen(QX::color(QX::muted));
    p.setFont(QX::font(12.5));
    // An address reads left to right whatever the language.
    p.setLayoutDirection(Qt::LeftToRight);
    p.drawText(QRectF(c.left() + 20, c.top() + 14, c.width() - 40, 28), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(headline(), Qt::ElideRight, int(c.width() - 40)));
    if (dividerBefore_ >= 0) {
        const double y = entryRect(dividerBefore_).top() - 5;
        p.fillRect(QRectF(c.left() + 20, y, c.width() - 40, 1), QX::color(QX::hairline));
    }
}

void HitMenuSheet::dismiss() {
    if (closed_) return;
    closed_ = true;
    // The keyboard goes back to the page (its shortcuts), not to whatever follows the sheet.
    QWidget* page = parentWidget();
    const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    hide();
    if (hadFocus && page && page->focusPolicy() != Qt::NoFocus) page->setFocus(Qt::OtherFocusReason);
    auto closed = std::move(onClosed_);
    deleteLater();
    if (closed) closed();
}

void HitMenuSheet::choose(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    auto action = entries_[static_cast<std::size_t>(index)].action;
    dismiss();
    action();
}

void HitMenuSheet::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (!cardRect().contains(e->position())) dismiss();
}

void HitMenuSheet::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) return dismiss();
    QWidget::keyPressEvent(e);
}

bool HitMenuSheet::focusNextPrevChild(bool next) {
    // Round the entries, never out to the page under the sheet.
    if (buttons_.empty()) return true;
    const auto at = std::find(buttons_.begin(), buttons_.end(), QApplication::focusWidget());
    const int n = static_cast<int>(buttons_.size());
    int i = at == buttons_.end() ? (next ? 0 : n - 1) : static_cast<int>(at - buttons_.begin()) + (next ? 1 : -1);
    i = (i + n) % n;
    buttons_[static_cast<std::size_t>(i)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool HitMenuSheet::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeEntries();
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace qx::browser
