#include "app/features/browser/BrowserTitleBar.h"

#include "app/core/browser/BrowserScreenState.h"

#include "app/core/browser/ChipLayout.h"
#include "app/core/tv/ArrowFocus.h"
#include "app/core/tv/FocusRing.h"
#include "app/design/Accessible.h"
#include "app/design/Icons.h"
#include "app/design/Logo.h"
#include "app/design/NetworkImage.h"
#include "app/design/QX.h"
#include "app/design/Texts.h"
#include "app/features/browser/BrowserParts.h"

#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace qx::browser {

namespace {
constexpr const char* kChipMime = "application/x-quorvex-tab-index";
constexpr int kWinButtonsGap = 6;

}  // namespace

WindowDragArea::WindowDragArea(BrowserScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {}

void WindowDragArea::mousePressEvent(QMouseEvent* e) { armed_ = e->button() == Qt::LeftButton; }

void WindowDragArea::mouseMoveEvent(QMouseEvent*) {
    if (!armed_) return;
    armed_ = false;  // the window manager takes over the drag from here
    state_.startDragging();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* e) {
    armed_ = false;
    if (e->button() == Qt::LeftButton) state_._toggleMaximize();
}

class BrandArea final : public WindowDragArea {
public:
    using WindowDragArea::WindowDragArea;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        qx::paintLogo(p, QRectF(14, (height() - 20) / 2.0, 20, 20));
        p.setPen(QX::color(QX::text));
        p.setFont(QX::font(14, QFont::Bold));
        p.drawText(QRectF(42, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Quorvex"));
        p.fillRect(QRectF(width() - 1, 12, 1, height() - 24), QX::color(QX::hairline));
    }
};

BrowserTitleBar::BrowserTitleBar(BrowserScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setFixedHeight(kHeight);
    brand_ = new BrandArea(state_, this);
    brand_->setFixedWidth(124);
    stripArea_ = new QWidget(this);
    scroll_ = new QScrollArea(stripArea_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll_->setFocusPolicy(Qt::NoFocus);  // its chips are the stops; Tab scrolls the one it reaches into view
    strip_ = new QWidget;
    scroll_->setWidget(strip_);
    ArrowFocus::install(strip_, Qt::Horizontal);
    filler_ = new WindowDragArea(state_, stripArea_);
    newTab_ = new IconButton(QXIcon::add, qtr("browser_new_tab"), [this] { state_._newTab(); }, {32, 32}, strip_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(brand_);
    row->addWidget(stripArea_, 1);
    row->addSpacing(kWinButtonsGap);
    auto win = [this, row](QXIcon icon, const QString& name, std::function<void()> tap, QRgb color) {
        auto* b = new IconButton(icon, name, std::move(tap), {44, 42}, this);
        b->setColor(color);
        row->addWidget(b);
        winButtons_.push_back(b);
    };
    win(QXIcon::minimize, qtr("win_minimize"), [this] { state_.minimize(); }, QX::text);
    win(QXIcon::maximize, qtr("win_maximize"), [this] { state_._toggleMaximize(); }, QX::text);
    win(QXIcon::close, QString(), [this] { state_.requestExit(); }, QX::errorRed);
    // The one way out of the browser by its own controls: a screen reader must be able to name it.
    winButtons_.back()->setAccessibleName(qtr("browser_close"));
    connect(&ImageCache::instance(), &ImageCache::loaded, this, [this] { update(); for (auto* c : chips_) c->update(); });
    connect(&ImageCache::instance(), &ImageCache::failed, this, [this] { for (auto* c : chips_) c->update(); });
}

void BrowserTitleBar::sync() {
    const int n = state_.tabs().size();
    while (static_cast<int>(chips_.size()) > n) {
        // Later: the chip may be handling the very click that closed its tab.
        chips_.back()->hide();
        chips_.back()->deleteLater();
        chips_.pop_back();
    }
    const bool added = static_cast<int>(chips_.size()) < n;
    while (static_cast<int>(chips_.size()) < n) {
        auto* c = new TabChip(state_, static_cast<int>(chips_.size()), strip_);
        c->show();
        chips_.push_back(c);
    }
    // Tab goes as the bar reads: along the chips, the new-tab button, then the window's buttons.
    if (added) {
        QWidget* prev = nullptr;
        for (TabChip* c : chips_) {
            if (prev) QWidget::setTabOrder(prev, c);
            prev = c;
        }
        if (prev) QWidget::setTabOrder(prev, newTab_);
        prev = newTab_;
        for (IconButton* b : winButtons_) {
            QWidget::setTabOrder(prev, b);
            prev = b;
        }
    }
    layoutStrip();
    for (auto* c : chips_) c->update();
    const bool maximized = state_.windowMaximized();
    winButtons_[1]->setIcon(maximized ? QXIcon::restore : QXIcon::maximize);
    winButtons_[1]->setToolTip(qtr(maximized ? "win_restore" : "win_maximize"));
}

void BrowserTitleBar::layoutStrip() {
    const double available = stripArea_->width();
    const int n = static_cast<int>(chips_.size());
    const ChipStrip layout = ChipStrip::layout(available, n);
    chipWidth_ = layout.chipWidth;
    scrolls_ = layout.scrolls;
    const int contentW = static_cast<int>(std::ceil(n * chipWidth_ + ChipStrip::kNewTabRoom));
    strip_->resize(contentW, kHeight);
    for (int i = 0; i < n; ++i) {
        TabChip* c = chips_[static_cast<std::size_t>(i)];
        c->setGeometry(static_cast<int>(i * chipWidth_ + 2), (kHeight - 34) / 2, static_cast<int>(chipWidth_ - 4), 34);
    }
    newTab_->move(static_cast<int>(n * chipWidth_ + 2), (kHeight - newTab_->height()) / 2);
    if (scrolls_) {
        scroll_->setGeometry(0, 0, stripArea_->width(), kHeight);
        filler_->hide();
    } else {
        scroll_->setGeometry(0, 0, std::min(contentW, stripArea_->width()), kHeight);
        filler_->setGeometry(contentW, 0, std::max(0, stripArea_->width() - contentW), kHeight);
        filler_->show();
    }
}

void BrowserTitleBar::resizeEvent(QResizeEvent*) { layoutStrip(); }

void BrowserTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QX::color(QX::background));
    p.fillRect(QRectF(0, height() - 1, width(), 1), QX::color(QX::hairline));
}

// ---- chips ----

TabChip::TabChip(BrowserScreenState& state, int index, QWidget* parent)
    : QWidget(parent), state_(state), ring_(new FocusRing(this)), index_(index) {
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    ring_->setRadius(10);
    AccessibleFacts facts;
    facts.role = QAccessible::PageTab;
    facts.name = [this] { return label(); };
    facts.selected = [this] { return std::optional<bool>(selected()); };
    facts.press = [this] { state_._selectTab(index_); };
    setAccessibleFacts(this, std::move(facts));
}

const Tab* TabChip::tab() const {
    const auto& tabs = state_.tabs().tabs();
    return index_ < static_cast<int>(tabs.size()) ? tabs[static_cast<std::size_t>(index_)].get() : nullptr;
}

bool TabChip::selected() const { return state_.tabs().current() == index_; }
bool TabChip::showsLabel() const { return ChipStrip::showsLabel(width() + 4); }
bool TabChip::showsClose() const { return ChipStrip::showsClose(width() + 4, selected()); }

QString TabChip::label() const {
    const Tab* t = tab();
    if (!t) return {};
    if (!t->title.empty()) return QString::fromStdString(t->title);
    if (!t->url.empty()) return QString::fromStdString(t->url);
    return qtr("browser_new_tab");
}

QString TabChip::iconKind() const {
    const Tab* t = tab();
    if (!t) return QStringLiteral("globe");
    if (t->loading) return QStringLiteral("loading");
    if (!t->favicon.empty() && ImageCache::instance().peek(QUrl(QString::fromStdString(t->favicon))))
        return QStringLiteral("favicon");
    return QStringLiteral("globe");
}

QRectF TabChip::closeRect() const { return QRectF(width() - 26, (height() - 20) / 2.0, 20, 20); }

void TabChip::paintEvent(QPaintEvent*) {
    const Tab* t = tab();
    if (!t) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(dragging_ ? 0.3 : 1.0);
    const bool sel = selected();
    p.setPen(sel ? QPen(QX::color(QX::hairline), 1) : Qt::NoPen);
    p.setBrush(sel ? QX::withOpacity(QX::text, 0.09) : QX::withOpacity(QX::text, 0.03));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const QRectF iconBox(10, (height() - 16) / 2.0, 16, 16);
    const QString kind = iconKind();
    if (kind == QLatin1String("loading")) {
        drawIcon(p, iconBox, QXIcon::hourglass, QX::color(QX::accent), 15);
    } else if (kind == QLatin1String("favicon")) {
        const QUrl u(QString::fromStdString(t->favicon));
        p.drawImage(iconBox, *ImageCache::instance().peek(u));
    } else {
        if (!t->favicon.empty()) ImageCache::instance().load(QUrl(QString::fromStdString(t->favicon)));
        drawIcon(p, iconBox, QXIcon::globe, QX::color(QX::muted), 15);
    }
    const double right = showsClose() ? closeRect().left() - 4 : width() - 10;
    if (showsLabel()) {
        p.setFont(QX::font(12.5, sel ? QFont::DemiBold : QFont::Normal));
        p.setPen(QX::color(sel ? QX::text : QX::muted));
        const QRectF textBox(iconBox.right() + 8, 0, right - iconBox.right() - 8, height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | ownTextOrder(label()),
                   p.fontMetrics().elidedText(label(), Qt::ElideRight, static_cast<int>(textBox.width())));
    }
    if (showsClose()) drawIcon(p, closeRect(), QXIcon::close, QX::color(QX::muted), 14);
}

void TabChip::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        if (const Tab* t = tab()) state_._closeTab(t->id);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    pressAt_ = e->position().toPoint();
}

void TabChip::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || dragging_) return;
    if (std::abs(e->position().toPoint().x() - pressAt_.x()) < 6) return;
    pressed_ = false;
    dragging_ = true;
    update();
    QPixmap image(size() * devicePixelRatioF());
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setOpacity(0.92);
        dragging_ = false;
        render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        dragging_ = true;
    }
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kChipMime), QByteArray::number(index_));
    drag->setMimeData(mime);
    drag->setPixmap(image);
    drag->setHotSpot(pressAt_);
    drag->exec(Qt::MoveAction);
    dragging_ = false;
    update();
}

void TabChip::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    const Tab* t = tab();
    if (!t) return;
    if (showsClose() && closeRect().contains(e->position()))
        state_._closeTab(t->id);
    else
        state_._selectTab(index_);
}

bool TabChip::showsFocusRing() const { return ring_->ringShown(); }

void TabChip::keyPressEvent(QKeyEvent* e) {
    if (isPressKey(*e)) {
        state_._selectTab(index_);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TabChip::focusInEvent(QFocusEvent* e) {
    ring_->focusIn(*e);
    QWidget::focusInEvent(e);
}

void TabChip::focusOutEvent(QFocusEvent* e) {
    ring_->focusOut(*e);
    QWidget::focusOutEvent(e);
}

void TabChip::resizeEvent(QResizeEvent* e) {
    ring_->sync();
    QWidget::resizeEvent(e);
}

void TabChip::dragEnterEvent(QDragEnterEvent* e) {
    const QByteArray data = e->mimeData()->data(QString::fromLatin1(kChipMime));
    bool ok = false;
    const int from = data.toInt(&ok);
    if (ok && from != index_) e->acceptProposedAction();
}

void TabChip::dropEvent(QDropEvent* e) {
    bool ok = false;
    const int from = e->mimeData()->data(QString::fromLatin1(kChipMime)).toInt(&ok);
    if (!ok || from == index_) return;
    e->acceptProposedAction();
    state_._reorderTab(from, index_);
}

}  // namespace qx::browser
