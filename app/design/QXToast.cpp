#include "app/design/QXToast.h"

#include "app/design/Texts.h"
#include "base/async/Clock.h"
#include "app/core/tv/FirstControl.h"
#include "app/design/Accessible.h"
#include "app/design/Animation.h"
#include "app/design/FocusMemory.h"
#include "app/design/ModalOverlay.h"
#include "app/design/QX.h"
#include "app/design/Shadow.h"
#include "app/design/TextBlock.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qx {

namespace {

constexpr std::int64_t kEntranceMs = 460;
constexpr std::int64_t kHostMs = 250;           // the host's own show and hide
constexpr std::int64_t kShortMs = 3400, kLongMs = 7000;
constexpr std::int64_t kTopMs = 4200;
constexpr double kSide = 12, kBottom = 14, kTop = 8;
constexpr double kGlowPad = 16;                 // room around the card for its glow
constexpr double kBar = 4;

QRgb colorOf(QXToastType t) {
    switch (t) {
        case QXToastType::success: return 0xFF27C2A8;
        case QXToastType::error: return 0xFFFF6B6B;
        case QXToastType::info: return 0xFFFFD66B;
    }
    return 0xFFFFD66B;
}

QXIcon iconOf(QXToastType t) {
    switch (t) {
        case QXToastType::success: return QXIcon::checkCircle;
        case QXToastType::error: return QXIcon::error;
        case QXToastType::info: return QXIcon::info;
    }
    return QXIcon::info;
}

QWidget* windowOf(QWidget* context) {
    if (context) return context->window();
    if (QWidget* w = QApplication::activeWindow()) return w;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops)
        if (w->isVisible()) return w;
    return tops.isEmpty() ? nullptr : tops.first();
}

// Bottom toasts belong to the view that shows them, as its dialogs do: offstage with it.
QWidget* bottomHost(QWidget* context) { return context ? dialogHost(context) : windowOf(nullptr); }

QFont messageFont() { return QX::font(13.5, QFont::DemiBold); }
QFont actionFont() { return QX::font(12.5, QFont::ExtraBold); }

// The card both toasts share: dark gradient, type-coloured border and glow, the left bar.
void paintToastCard(QPainter& p, const QRectF& card, QRgb color) {
    paintBoxShadow(p, card, 16, {QX::withOpacity(color, 0.22), 10, {0, 3}, 0});  // stays inside the glow room
    QPainterPath shape;
    shape.addRoundedRect(card, 16, 16);
    QLinearGradient g(card.topLeft(), card.bottomRight());
    g.setColorAt(0, QColor::fromRgba(0xFF16243C));
    g.setColorAt(1, QColor::fromRgba(0xFF0D1524));
    p.fillPath(shape, g);
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(card.left(), card.top(), kBar, card.height()), QColor::fromRgba(color));
    p.restore();
    p.setPen(QPen(QX::withOpacity(color, 0.55), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// opacity, slide and scale of the shared 460 ms entrance; fromAbove for top toasts.
void applyEntrance(QPainter& p, const QRectF& card, double t, bool fromAbove) {
    const double e = curves::easeOut(t);
    p.setOpacity(p.opacity() * e);
    const double dy = (1 - e) * 0.35 * card.height() * (fromAbove ? -1 : 1);
    const double s = 0.94 + 0.06 * curves::easeOutBack(t);
    const QPointF anchor(card.center().x(), fromAbove ? card.top() : card.bottom());
    p.translate(0, dy);
    p.translate(anchor);
    p.scale(s, s);
    p.translate(-anchor);
}

// The keyboard focus on a toast's action button.
void paintActionRing(QPainter& p, const QRectF& button, double radius) {
    p.setPen(QPen(QX::color(QX::text), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(button.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
}

QRectF cardRectIn(const QWidget* body) {
    return QRectF(body->rect()).adjusted(kGlowPad, kGlowPad, -kGlowPad, -kGlowPad);
}

QPointer<detail::QXTopToastBody>& topSlot() {
    static QPointer<detail::QXTopToastBody> slot;
    return slot;
}

}  // namespace

namespace detail {

// ---- where the focus came from ----

FocusOrigin::FocusOrigin(QWidget* owner) : QObject(owner), owner_(owner) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now == owner_ && old && old != owner_) from_ = old;
    });
}

void FocusOrigin::giveBack() {
    if (!owner_->hasFocus()) return;
    if (from_ && from_->isVisible() && from_->isEnabled() && (from_->focusPolicy() & Qt::TabFocus)) {
        from_->setFocus(Qt::OtherFocusReason);
        revealWidget(from_);
        return;
    }
    // Nowhere to go back to: the first control of the view it was shown over.
    owner_->clearFocus();
    if (QWidget* host = owner_->parentWidget()) focusFirstControl(host);
}

// ---- bottom toast body ----

QXToastBody::QXToastBody(QWidget* window, QString message, QXToastType type, std::optional<QString> actionLabel,
                         std::function<void()> onAction)
    : QWidget(window),
      message_(std::move(message)),
      type_(type),
      actionLabel_(std::move(actionLabel)),
      host_(new AnimationController(kHostMs, this)),
      entrance_(new AnimationController(kEntranceMs, this)) {
    origin_ = new FocusOrigin(this);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);  // whether the pointer rests on the card
    setAccessibleName(message_);
    connect(host_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    connect(entrance_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    if (onAction) connect(this, &QXToastBody::actionTapped, this, [onAction] { onAction(); });
    if (actionLabel_) {
        setAccessibleDescription(*actionLabel_);
        setFocusPolicy(Qt::TabFocus);  // its action is a stop for Tab, after the page's controls
    }
    place();
    raise();
    show();
    announceAlert(this);
    entrance_->forward();
}

QXToastBody::~QXToastBody() = default;

int QXToastBody::heightFor(int cardWidth) const {
    const double textW = cardWidth - (kBar + 12 + 34 + 12 + 14);
    const TextBlock tb = layoutText(message_, messageFont(), textW, 1.35);
    double h = tb.height();
    if (actionLabel_) h += 6 + 28;
    return static_cast<int>(std::ceil(std::max(34.0, h) + 24));
}

void QXToastBody::place() {
    QWidget* w = parentWidget();
    if (!w) return;
    const double cardW = std::max(40.0, w->width() - 2 * kSide);
    const int h = heightFor(static_cast<int>(cardW));
    const QRectF card(kSide, w->height() - kBottom - h, cardW, h);
    setGeometry(card.adjusted(-kGlowPad, -kGlowPad, kGlowPad, kGlowPad).toAlignedRect());
    setFocusBox(this, cardRectIn(this).toAlignedRect());  // the ring is on the action, inside the card
}

QRectF QXToastBody::actionRect() const {
    if (!actionLabel_) return {};
    const QRectF card = cardRectIn(this);
    const QFontMetricsF fm(actionFont());
    const double w = fm.horizontalAdvance(*actionLabel_) + 20;
    const double x = card.left() + kBar + 12 + 34 + 12;
    return {x, card.bottom() - 12 - 28, w, 28};
}

void QXToastBody::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = cardRectIn(this);
    p.setOpacity(curves::fastOutSlowIn(host_->value()));
    applyEntrance(p, card, entrance_->value(), false);
    const QRgb color = colorOf(type_);
    paintToastCard(p, card, color);

    const QRectF badge(card.left() + kBar + 12, card.top() + 12, 34, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(QX::withOpacity(color, 0.16));
    p.drawEllipse(badge);
    drawIcon(p, badge, iconOf(type_), QColor::fromRgba(color), 20);

    const double textX = badge.right() + 12;
    const double textW = card.right() - 14 - textX;
    const TextBlock tb = layoutText(message_, messageFont(), textW, 1.35);
    const double contentH = tb.height() + (actionLabel_ ? 6 + 28 : 0);
    const double top = card.top() + 12 + std::max(0.0, (34 - contentH) / 2);
    p.setPen(QX::color(QX::text));
    paintText(p, tb, messageFont(), {textX, top}, textW);
    if (actionLabel_) {
        const QRectF a = actionRect();
        p.setPen(Qt::NoPen);
        p.setBrush(QX::withOpacity(QX::accent, 0.14));
        p.drawRoundedRect(a, 8, 8);
        p.setPen(QX::color(QX::accent));
        p.setFont(actionFont());
        p.drawText(a, Qt::AlignCenter | Qt::TextSingleLine | ownTextOrder(*actionLabel_), *actionLabel_);
        if (hasFocus() && focus_.shown()) paintActionRing(p, a, 8);
    }
}

void QXToastBody::mousePressEvent(QMouseEvent* e) {
    pressedAction_ = actionLabel_ && actionRect().contains(e->position());
    e->accept();
}

void QXToastBody::mouseReleaseEvent(QMouseEvent* e) {
    const bool hit = pressedAction_ && actionRect().contains(e->position());
    pressedAction_ = false;
    if (hit) emit actionTapped();
}

void QXToastBody::keyPressEvent(QKeyEvent* e) {
    if (actionLabel_ && isPressKey(*e)) {
        emit actionTapped();
        return;
    }
    QWidget::keyPressEvent(e);
}

void QXToastBody::focusInEvent(QFocusEvent* e) {
    focus_.in(*e);
    update();
    QWidget::focusInEvent(e);
    emit heldChanged(held());
}

void QXToastBody::focusOutEvent(QFocusEvent* e) {
    focus_.out(*e);
    update();
    QWidget::focusOutEvent(e);
    emit heldChanged(held());
}

void QXToastBody::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    setHovered(cardRectIn(this).contains(e->position()));
}

void QXToastBody::mouseMoveEvent(QMouseEvent* e) {
    QWidget::mouseMoveEvent(e);
    setHovered(cardRectIn(this).contains(e->position()));
}

void QXToastBody::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    setHovered(false);
}

void QXToastBody::setHovered(bool on) {
    if (on == hovered_) return;
    hovered_ = on;
    emit heldChanged(held());
}

void QXToastBody::leave() { origin_->giveBack(); }

// ---- the bottom messenger ----

ToastMessenger& ToastMessenger::of(QWidget* context) {
    QWidget* window = bottomHost(context);
    Q_ASSERT(window);
    if (auto* m = window->findChild<ToastMessenger*>(QString(), Qt::FindDirectChildrenOnly)) return *m;
    return *new ToastMessenger(window);
}

ToastMessenger::ToastMessenger(QWidget* window) : QObject(window), window_(window) {
    window_->installEventFilter(this);
}

ToastMessenger::~ToastMessenger() = default;

void ToastMessenger::show(QString message, QXToastType type, std::optional<QString> actionLabel,
                          std::function<void()> onAction) {
    queue_.clear();
    queue_.push_back({std::move(message), type, std::move(actionLabel), std::move(onAction)});
    if (current_) hideCurrent();
    else showNext();
}

void ToastMessenger::showNext() {
    if (queue_.empty() || current_) return;
    Request r = std::move(queue_.front());
    queue_.pop_front();
    const bool long_ = r.actionLabel.has_value();
    auto* body = new QXToastBody(window_, r.message, r.type, r.actionLabel, {});
    current_ = body;
    exiting_ = false;
    auto action = std::move(r.onAction);
    connect(body, &QXToastBody::actionTapped, this, [this, action] {
        hideCurrent();
        if (action) action();
    });
    // The display time runs once the host finished showing it, and stands still while the person is on it.
    if (!display_) display_ = std::make_unique<HeldTimer>(Clock::instance());
    display_->stop();
    display_->hold(false);
    connect(body, &QXToastBody::heldChanged, this, [this, body](bool held) {
        if (current_ == body && !exiting_) display_->hold(held);
    });
    connect(body->host(), &AnimationController::finished, this, [this, body, long_] {
        if (current_ != body || exiting_ || display_->pending()) return;
        display_->hold(body->held());
        display_->start(long_ ? kLongMs : kShortMs, [this] { hideCurrent(); });
    });
    body->host()->forward();
}

void ToastMessenger::hideCurrent() {
    if (!current_ || exiting_) return;
    exiting_ = true;
    if (display_) display_->stop();
    QXToastBody* body = current_;
    connect(body->host(), &AnimationController::finished, this, [this, body] {
        if (body->host()->value() > 0) return;
        removed();
    });
    body->host()->reverse();
}

void ToastMessenger::removed() {
    if (current_) {
        current_->leave();
        current_->hide();
        current_->deleteLater();
    }
    current_ = nullptr;
    exiting_ = false;
    showNext();
}

bool ToastMessenger::eventFilter(QObject* watched, QEvent* e) {
    if (watched == window_ && e->type() == QEvent::Resize && current_) current_->place();
    return QObject::eventFilter(watched, e);
}

// ---- top toast body ----

QXTopToastBody::QXTopToastBody(QWidget* window, QString title, QXIcon icon, QString actionLabel,
                               std::function<void()> onAction, std::optional<QString> subtitle)
    : QWidget(window),
      title_(std::move(title)),
      icon_(icon),
      actionLabel_(std::move(actionLabel)),
      onAction_(std::move(onAction)),
      entrance_(new AnimationController(kEntranceMs, this)),
      timer_(std::make_unique<HeldTimer>(Clock::instance())) {
    origin_ = new FocusOrigin(this);
    if (subtitle && !subtitle->trimmed().isEmpty()) subtitle_ = std::move(subtitle);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);  // whether the pointer rests on the card
    setAccessibleName(title_);
    connect(entrance_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    window->installEventFilter(this);
    AccessibleFacts facts;
    facts.description = [this] { return subtitle_.value_or(QString()); };
    facts.press = [this] { act(); };
    setAccessibleFacts(this, std::move(facts));
    setFocusPolicy(Qt::TabFocus);
    place();
    raise();
    show();
    announceAlert(this);
    entrance_->forward();
    timer_->start(kTopMs, [this] { dismiss(); });
}

QXTopToastBody::~QXTopToastBody() = default;

void QXTopToastBody::place() {
    QWidget* w = parentWidget();
    if (!w) return;
    const QRectF card(kSide, kTop, std::max(40.0, w->width() - 2 * kSide), 66);
    setGeometry(card.adjusted(-kGlowPad, -kGlowPad, kGlowPad, kGlowPad).toAlignedRect());
    setFocusBox(this, cardRectIn(this).toAlignedRect());  // the ring is on the action, inside the card
}

QRectF QXTopToastBody::actionRect() const {
    const QRectF card = cardRectIn(this);
    const QFontMetricsF fm(actionFont());
    const double w = fm.horizontalAdvance(actionLabel_) + 28;
    return {card.right() - 14 - w, card.center().y() - 15, w, 30};
}

void QXTopToastBody::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = cardRectIn(this);
    applyEntrance(p, card, entrance_->value(), true);
    paintToastCard(p, card, QX::accent);

    const QRectF badge(card.left() + kBar + 12, card.center().y() - 19, 38, 38);
    paintBoxShadow(p, badge, 19, {QX::withOpacity(QX::accent, 0.35), 10, {}, 0});
    p.setPen(Qt::NoPen);
    p.setBrush(QX::withOpacity(QX::accent, 0.16));
    p.drawEllipse(badge);
    drawIcon(p, badge, icon_, QX::color(QX::accent), 20);

    const QRectF pill = actionRect();
    const double textX = badge.right() + 12;
    const double textW = std::max(0.0, pill.left() - 12 - textX);
    const QFont titleFont = QX::font(13.5, QFont::Bold);
    const QFont subFont = QX::font(11.5);
    const QFontMetricsF tfm(titleFont), sfm(subFont);
    const double subH = subtitle_ ? 11.5 * 1.2 + 2 : 0;
    double y = card.center().y() - (tfm.height() + subH) / 2;
    p.setFont(titleFont);
    p.setPen(QX::color(QX::text));
    p.drawText(QRectF(textX, y, textW, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | ownTextOrder(title_),
               tfm.elidedText(title_, Qt::ElideRight, textW));
    if (subtitle_) {
        y += tfm.height() + 2;
        p.setFont(subFont);
        p.setPen(QX::color(QX::muted));
        p.drawText(QRectF(textX, y, textW, 11.5 * 1.2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | ownTextOrder(*subtitle_),
                   sfm.elidedText(*subtitle_, Qt::ElideRight, textW));
    }
    QLinearGradient g(pill.topLeft(), pill.bottomRight());
    g.setColorAt(0, QX::color(QX::accent));
    g.setColorAt(1, QX::color(QX::accentDark));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(pill, 11, 11);
    if (pressedAction_) {
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawRoundedRect(pill, 11, 11);
    }
    p.setFont(actionFont());
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine | ownTextOrder(actionLabel_), actionLabel_);
    if (hasFocus() && focus_.shown()) paintActionRing(p, pill, 11);
}

void QXTopToastBody::mousePressEvent(QMouseEvent* e) {
    pressedAction_ = actionRect().contains(e->position());
    update();
    e->accept();
}

void QXTopToastBody::mouseReleaseEvent(QMouseEvent* e) {
    const bool hit = pressedAction_ && actionRect().contains(e->position());
    pressedAction_ = false;
    update();
    if (hit) act();
}

void QXTopToastBody::act() {
    QPointer<QXTopToastBody> self(this);
    if (auto action = onAction_) action();
    if (self) dismiss();
}

void QXTopToastBody::keyPressEvent(QKeyEvent* e) {
    if (isPressKey(*e)) {
        act();
        return;
    }
    QWidget::keyPressEvent(e);
}

void QXTopToastBody::focusInEvent(QFocusEvent* e) {
    focus_.in(*e);
    update();
    QWidget::focusInEvent(e);
    syncHold();
}

void QXTopToastBody::focusOutEvent(QFocusEvent* e) {
    focus_.out(*e);
    update();
    QWidget::focusOutEvent(e);
    syncHold();
}

void QXTopToastBody::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    hovered_ = cardRectIn(this).contains(e->position());
    syncHold();
}

void QXTopToastBody::mouseMoveEvent(QMouseEvent* e) {
    QWidget::mouseMoveEvent(e);
    hovered_ = cardRectIn(this).contains(e->position());
    syncHold();
}

void QXTopToastBody::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    hovered_ = false;
    syncHold();
}

void QXTopToastBody::syncHold() {
    if (!dismissing_) timer_->hold(hasFocus() || hovered_);
}

bool QXTopToastBody::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, e);
}

void QXTopToastBody::dismiss() {
    if (dismissing_) return;
    dismissing_ = true;
    timer_->stop();
    if (!isVisible() || entrance_->value() <= 0) {
        close();
        return;
    }
    connect(entrance_, &AnimationController::finished, this, [this] { close(); });
    entrance_->reverse();
}

void QXTopToastBody::discard() {
    timer_->stop();
    entrance_->stop();
    dismissing_ = true;
    origin_->giveBack();
    hide();
    deleteLater();
}

void QXTopToastBody::close() {
    if (topSlot() == this) topSlot() = nullptr;
    origin_->giveBack();
    hide();
    deleteLater();
}

QXTopToastBody* currentTopToast() { return topSlot(); }

}  // namespace detail

void showQXToast(QWidget* context, const QString& message, QXToastType type, const std::optional<QString>& actionLabel,
                 std::function<void()> onAction) {
    if (!bottomHost(context)) return;
    const bool withAction = actionLabel.has_value() && static_cast<bool>(onAction);
    detail::ToastMessenger::of(context).show(message, type, withAction ? actionLabel : std::nullopt,
                                             withAction ? std::move(onAction) : std::function<void()>{});
}

void showQXTopToast(QWidget* context, const QString& title, QXIcon icon, const QString& actionLabel,
                    std::function<void()> onAction, const std::optional<QString>& subtitle) {
    QWidget* window = windowOf(context);
    if (!window) return;
    if (auto& slot = topSlot(); slot) {
        // Replaced at once: deleting it cancels its timer, so it cannot close the new one.
        detail::QXTopToastBody* old = slot;
        slot = nullptr;
        old->discard();
    }
    topSlot() = new detail::QXTopToastBody(window, title, icon, actionLabel, std::move(onAction), subtitle);
}

void showQXDownloadToast(QWidget* context, const QString& title, const QString& subtitle, const QString& actionLabel,
                         std::function<void()> onAction) {
    showQXTopToast(context, title, QXIcon::download, actionLabel, std::move(onAction), subtitle);
}

}  // namespace qx
