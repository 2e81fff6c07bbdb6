/*
 * Builds a small tray panel and keeps it current: a fixed header and footer around one body, which
 * is the sign-in prompt, the main page, the server page or an error view. sync() reads a fresh
 * snapshot into in_, and syncBody() compares its Shape with the one last built: an equal shape is
 * updated in place, a different one rebuilds the body. PressHold postpones a state-driven
 * replacement while a mouse button is down, so a tap can finish where it began. Taps call the
 * binding and the actions, and the panel shows the outcome at a later sync().
 */
#include "app/features/tray/TrayFlyout.h"

#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/startup/ErrorView.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/core/tv/ArrowFocus.h"
#include "app/core/tv/FirstControl.h"
#include "app/design/FlagView.h"
#include "app/design/Icons.h"
#include "app/design/Logo.h"
#include "app/design/PowerButton.h"
#include "app/design/QX.h"
#include "app/design/Accessible.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/Seen.h"
#include "app/design/Tappable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qx {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString trq(const char* key) { return q(std::string(tr(key))); }

void setTextColor(QLabel* l, QRgb color);

QLabel* text(const QString& s, double px, QRgb color, int weight = QFont::Normal) {
    auto* l = new QLabel(s);
    l->setTextFormat(Qt::PlainText);
    l->setFont(QX::font(px, weight));
    setTextColor(l, color);
    return l;
}

QLabel* icon(QXIcon i, QRgb color, double px) {
    auto* l = new QLabel;
    l->setPixmap(iconPixmap(i, QX::color(color), px, 2.0));
    l->setFixedSize(int(px) + 4, int(px) + 4);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QWidget* divider() {
    auto* d = new QWidget;
    d->setFixedHeight(1);
    d->setAutoFillBackground(true);
    QPalette pal = d->palette();
    pal.setColor(QPalette::Window, QX::color(QX::hairline));
    d->setPalette(pal);
    return d;
}

QRgb toneColor(FlyoutTone t) {
    switch (t) {
        case FlyoutTone::protectedTone: return QX::accent;
        case FlyoutTone::connecting: return QX::warning;
        case FlyoutTone::neutral: return QX::muted;
    }
    return QX::muted;
}

// The 8 px status dot.
class Dot final : public QWidget {
public:
    Dot() { setFixedSize(8, 8); }
    void setColor(QRgb c) {
        color_ = c;
        update();
    }
    QRgb color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QX::color(color_));
        p.drawEllipse(rect());
    }

private:
    QRgb color_ = QX::muted;
};

void setTextColor(QLabel* l, QRgb color) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QX::color(color));
    l->setPalette(pal);
}

// The tile's switch: only drawn; the whole tile takes the tap.
class SwitchMark final : public QWidget {
public:
    explicit SwitchMark(bool on) : on_(on) {
        setObjectName(QStringLiteral("tray_switch"));
        setFixedSize(36, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool on() const { return on_; }
    void setOn(bool on) {
        if (on == on_) return;
        on_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(on_ ? QX::color(QX::accent) : QX::withOpacity(QX::muted, 0.35));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        p.setBrush(QX::color(on_ ? QX::onAccent : QX::text));
        // The knob is 16 px wide and keeps 2 px from either end: in the 36 px track it starts at 2
        // when off and at 18 when on.
        const double x = on_ ? width() - 18 : 2;
        p.drawEllipse(QRectF(x, 2, 16, 16));
    }

private:
    bool on_;
};

// Lays the parts out from left to right at a fixed height. The part at index stretchAt takes the
// spare width: with {icon, label, mark} and 1 the label grows and the mark ends up at the right
// edge. Without an index a trailing stretch keeps the parts at the left.
QWidget* row(std::initializer_list<QWidget*> parts, int height, int stretchAt = -1) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(12, 0, 12, 0);
    h->setSpacing(10);
    int i = 0;
    for (QWidget* p : parts) h->addWidget(p, i++ == stretchAt ? 1 : 0);
    if (stretchAt < 0) h->addStretch(1);
    return w;
}

QWidget* flagOrIcon(const std::string& cc, const std::string& emoji, bool hasServer) {
    if (!hasServer) return icon(QXIcon::bolt, QX::accent, 22);
    return new FlagView(q(cc).toUpper(), q(emoji), 22);
}

// A box whose own height counts as at least its minimum for the column; it
// passes the room it gets on to its child (the power button's area).
class AtLeast final : public QWidget {
public:
    // The child must be a PowerButton, because resizeEvent() casts it to one. setParent() also
    // hands its ownership to this box.
    AtLeast(QWidget* child, int minHeight) : child_(child), min_(minHeight) {
        child_->setParent(this);
        setMinimumHeight(minHeight);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {child_->sizeHint().width(), min_}; }

protected:
    // Fits the button to the height it gets, up to 140 px: a height of 200 gives a side of 140,
    // and 88 gives 88. The scale divides that side by the box plus the glow margin on both sides,
    // so the glow counts as part of the button. The size hint is read after the scale is set, so
    // that the geometry can follow it.
    void resizeEvent(QResizeEvent*) override {
        auto* pb = static_cast<PowerButton*>(child_);
        const double side = std::min(140.0, double(height()));
        pb->setFitScale(side / (PowerButton::kBox + 2 * PowerButton::kGlowMargin));
        const QSize s = pb->sizeHint();
        pb->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    }

private:
    QWidget* child_;
    int min_;
};

}  // namespace

// A tap is a press and a release on the same control. While a mouse button that
// went down on the flyout is down, a rebuild of the body waits, and runs once
// the release has reached the control.
class TrayFlyout::PressHold final : public QObject {
public:
    // The filter sits on the application because mouse events go straight to the child controls,
    // where a filter on the flyout would not see them. Qt removes it when this object is
    // destroyed.
    explicit PressHold(TrayFlyout* flyout) : flyout_(flyout) { QCoreApplication::instance()->installEventFilter(this); }

    bool held() {
        // A release that never came here (the window went, a popup took the mouse).
        if (held_ && QGuiApplication::mouseButtons() == Qt::NoButton) held_ = false;
        return held_;
    }
    void hold() { pending_ = true; }
    void done() { pending_ = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The event first: an application filter also sees objects still being built.
        const QEvent::Type type = e->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        // The window object receives the click too; only the widget's event counts, and this test
        // makes the cast to QWidget below valid.
        if (!watched->isWidgetType()) return false;
        switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* w = static_cast<QWidget*>(watched);
                if (w == flyout_ || flyout_->isAncestorOf(w)) held_ = true;
                break;
            }
            case QEvent::MouseButtonRelease:
                if (!held_) break;
                held_ = false;
                if (pending_) {
                    // The call is queued on the flyout, so Qt drops it if the flyout is destroyed
                    // before it runs.
                    pending_ = false;
                    // After the control has taken the release (and run its tap).
                    QMetaObject::invokeMethod(flyout_, [f = flyout_] { f->sync(); }, Qt::QueuedConnection);
                }
                break;
            default: break;
        }
        return false;
    }

private:
    TrayFlyout* flyout_;
    bool held_ = false;
    bool pending_ = false;
};

TrayFlyout::TrayFlyout(FlyoutBinding binding, TrayFlyoutActions actions, Clock* clock, QWidget* parent)
    : QWidget(parent),
      b_(std::move(binding)),
      a_(std::move(actions)),
      ticker_(std::make_unique<SeenTimer>(this, clock ? *clock : Clock::instance(), 1000, [this] { tick(); })),
      hold_(std::make_unique<PressHold>(this)) {
    setObjectName(QStringLiteral("tray_flyout"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // buildHeader() and buildFooter() append to layout(), so the order of these calls is the order
    // on screen. Both must come before sync(), which uses dot_ and backButton_ and chains the tab
    // order through header_ and footer_.
    buildHeader();
    col->addWidget(divider());
    bodyHost_ = new QVBoxLayout;
    bodyHost_->setContentsMargins(0, 0, 0, 0);
    col->addLayout(bodyHost_, 1);
    col->addWidget(divider());
    buildFooter();
    if (b_.notifier) connect(b_.notifier, &AppStateNotifier::changed, this, [this] { sync(); });
    // The connected time ticks every second while the flyout is seen.
    ticker_->start();
    sync();
    focusFirstControl(body_);
}

TrayFlyout::~TrayFlyout() = default;

void TrayFlyout::act(const char* action) {
    if (b_.event) b_.event("tray_flyout_action", EventParams{{"action", action}});
}

void TrayFlyout::buildHeader() {
    auto* header = new QWidget;
    header_ = header;
    header->setFixedHeight(kHeaderHeight);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(12, 0, 8, 0);
    h->setSpacing(8);
    auto* back = new Tappable(icon(QXIcon::arrowBack, QX::text, 20), [this] { showMainPage(); });
    back->setObjectName(QStringLiteral("tray_back"));
    back->setToolTip(trq("a11y_back"));
    setAccessibleNameKey(back, "a11y_back");
    backButton_ = back;
    h->addWidget(back);
    auto* logo = new LogoView(24);
    logo->setObjectName(QStringLiteral("tray_logo"));
    h->addWidget(logo);
    h->addWidget(text(QStringLiteral("Quorvex"), 15, QX::text, QFont::DemiBold));
    auto* dot = new Dot;
    dot_ = dot;
    h->addWidget(dot);
    h->addStretch(1);
    auto* open = new Tappable(icon(QXIcon::openInNew, QX::text, 20), [this] {
        act("open_full");
        if (a_.openFull) spawn(a_.openFull(), "flyout open");
    });
    open->setObjectName(QStringLiteral("tray_open_full"));
    open->setToolTip(trq("tray_open"));
    h->addWidget(open);
    layout()->addWidget(header);
}

void TrayFlyout::buildFooter() {
    auto* footer = new QWidget;
    footer_ = footer;
    footer->setFixedHeight(kFooterHeight);
    auto* h = new QHBoxLayout(footer);
    h->setContentsMargins(12, 0, 8, 0);
    auto* openRow = row({icon(QXIcon::openInNew, QX::muted, 18), text(trq("tray_open"), 13, QX::text)}, 36);
    openRow->layout()->setContentsMargins(0, 0, 0, 0);
    auto* open = new Tappable(openRow, [this] {
        act("open_full_footer");
        if (a_.openFull) spawn(a_.openFull(), "flyout open");
    });
    open->setRingRoom(true);
    open->setObjectName(QStringLiteral("tray_footer_open"));
    h->addWidget(open);
    h->addStretch(1);
    auto* quit = new Tappable(icon(QXIcon::power, QX::errorRed, 20), [this] {
        act("quit");
        if (a_.quit) spawn(a_.quit(), "flyout quit");
    });
    quit->setObjectName(QStringLiteral("tray_quit"));
    quit->setToolTip(trq("tray_quit"));
    h->addWidget(quit);
    layout()->addWidget(footer);
}

// Refreshes the panel from one snapshot, so the dot, the back button and the body agree. It runs
// from a signal handler, and Qt does not support exceptions leaving one, so a failed read or page
// build ends in the error view instead.
void TrayFlyout::sync() {
    try {
        if (b_.read) in_ = b_.read();
        static_cast<Dot*>(dot_)->setColor(toneColor(flyoutDot(in_.conn)));
        backButton_->setVisible(in_.loggedIn && serverPage_);
        // The query is repeated on each sync only while autoStart_ tests false; after that,
        // autoStartFlow() is what changes it.
        if (!autoStart_ && a_.isAutoStart) autoStart_ = a_.isAutoStart();
        syncBody();
    } catch (...) {
        // Reported once: the error view stands until a body builds again.
        if (!failed_) showBuildError(std::current_exception());
    }
}

// Collects the inputs that decide which widgets exist and in which language, as opposed to the
// values they show. A change in one of them forces a rebuild, while the game mode or the progress
// is missing here because updateMainPage() writes it in place. A new input that adds or removes
// widgets must join this list, or the page will not follow it.
TrayFlyout::Shape TrayFlyout::shapeNow() const {
    return Shape{in_.loggedIn, serverPage_, in_.adblockEnabled, autostartFailed_, std::string(gLang())};
}

// An equal shape needs no new widgets, so the current page takes the new values; the sign-in
// prompt shows no state and has nothing to update. A changed shape rebuilds the body, at once or
// after the mouse button is released.
void TrayFlyout::syncBody() {
    if (body_ && shape_ == shapeNow()) {
        if (failed_) return;  // the error view stays until the body's make-up changes
        if (in_.loggedIn && serverPage_) updateRows();
        else if (in_.loggedIn) updateMainPage();
        return;
    }
    // shape_ is left alone here, so the sync() queued after the release still sees the difference
    // and rebuilds. Without a body there is nothing to press, so the first build does not wait.
    if (body_ && hold_->held()) {
        hold_->hold();
        return;
    }
    rebuildBody();
}

void TrayFlyout::showBuildError(std::exception_ptr error) {
    if (body_) {
        bodyHost_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    // A build may have stopped halfway with main_ or server_ partly filled. They hold plain
    // pointers into the body, so they are emptied before tick() or an update can use parts of a
    // page that is gone.
    forgetParts();
    failed_ = true;
    // Recording the shape that failed makes syncBody() return early for the same shape, so state
    // changes do not repeat the failing build.
    shape_ = shapeNow();
    body_ = errorViewFor(error);
    bodyHost_->addWidget(body_, 1);
}

void TrayFlyout::forgetParts() {
    main_ = {};
    server_ = {};
}

// Takes just the time from the new snapshot; the rest of in_ stays as the last sync() left it, so
// a tick cannot get ahead of the page. ipLine is null on the other bodies, and then the tick draws
// nothing.
void TrayFlyout::tick() {
    if (b_.read) in_.nowMs = b_.read().nowMs;
    if (main_.ipLine) main_.ipLine->setText(q(ipLine(in_.conn, in_.ip, in_.connectedAt, in_.nowMs)));
}

// The scroll position is saved before serverPage_ changes, because rebuildBody() saves it only
// while the main page remains the target. Started by a tap, the rebuild is not postponed:
// PressHold sees the release, and ends the hold, before the control does. The search field is
// tested because the build may have ended in the error view.
void TrayFlyout::showServerPage() {
    if (main_.scroll) mainScroll_ = main_.scroll->verticalScrollBar()->value();
    serverPage_ = true;
    sync();
    if (server_.search) server_.search->edit()->setFocus();
}

// Clears the search so that the next visit lists every server again. mainScroll_ still holds the
// position from before the server page, and rebuildBody() applies it to the new main page.
void TrayFlyout::showMainPage() {
    serverPage_ = false;
    searchText_.clear();
    sync();
    focusFirstControl(body_);
}

void TrayFlyout::keyPressEvent(QKeyEvent* e) {
    // Outside the server page the key goes to QWidget, which closes a popup on Escape and
    // otherwise leaves the event to the parent.
    if ((e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) && in_.loggedIn && serverPage_) {
        showMainPage();
        return;
    }
    QWidget::keyPressEvent(e);
}

namespace {

// The view key of the control that holds the focus inside body, or "".
QString focusedKey(QWidget* body) {
    QWidget* w = body ? body->window()->focusWidget() : nullptr;
    if (!w || !body->isAncestorOf(w)) return {};
    // The focus may sit on an unnamed inner part of a control, so the nearest named ancestor below
    // body supplies the key.
    for (; w && w != body; w = w->parentWidget())
        if (!w->objectName().isEmpty()) return w->objectName();
    return {};
}

// Whether the focus shows its ring (the keyboard put it there), for handing it on alike.
bool ringShown(QWidget* w) {
    if (auto* t = qobject_cast<Tappable*>(w)) return t->showsFocusRing();
    if (auto* p = qobject_cast<PowerButton*>(w)) return p->showsFocusRing();
    return true;
}

}  // namespace

// New widgets join the end of Qt's tab order, so the chain of header, body and footer is set again
// after each replacement. An empty key means the focus was outside the body, and it is left where
// it is.
void TrayFlyout::keepFocus(const QString& key, bool ring) {
    chainTabOrder({header_, body_, footer_});
    if (key.isEmpty()) return;
    // The rebuilt page's control of the same view key takes the focus over.
    QWidget* again = body_->findChild<QWidget*>(key);
    // The server rows share one name per kind, so the focus returns to a row of the same kind, not
    // necessarily the same server. If the control is gone or takes no Tab focus, the first control
    // gets it.
    if (again && (again->focusPolicy() & Qt::TabFocus)) again->setFocus(ring ? Qt::OtherFocusReason : Qt::MouseFocusReason);
    else focusFirstControl(body_);
}

void TrayFlyout::updateMainPage() {
    if (!main_.status) return;
    const FlyoutStatus status = flyoutStatus(in_.conn, in_.progress);
    main_.status->setText(q(status.text));
    setTextColor(main_.status, toneColor(status.tone));
    main_.power->setState(in_.conn == VpnConn::on, in_.conn == VpnConn::connecting, in_.progress);
    const std::optional<ServerModel> shown = shownServer(in_.conn, in_.lastTarget, in_.server);
    const std::optional<std::string> code = shown ? std::optional<std::string>(shown->countryCode) : std::nullopt;
    // The flag is replaced only when the country changes. An empty optional differs from every
    // code, so going from no server to a server also swaps the bolt for a flag.
    if (code != main_.cardFlagCode) {
        QWidget* flag = flagOrIcon(code.value_or(""), code ? flagEmoji(*code) : "", code.has_value());
        // replaceWidget() returns the old layout item, which the caller must delete; the old flag
        // widget itself survives and is hidden and deleted separately below.
        delete main_.cardRow->replaceWidget(main_.cardFlag, flag);
        main_.cardFlag->hide();
        main_.cardFlag->deleteLater();
        main_.cardFlag = flag;
        main_.cardFlagCode = code;
    }
    main_.cardTitle->setText(q(serverTitle(shown)));
    main_.ipLine->setText(q(ipLine(in_.conn, in_.ip, in_.connectedAt, in_.nowMs)));
    // Finds the tile by its name and skips it if the page has none, as with the ad block tile when
    // adblockEnabled is false. The cast relies on tray_switch being the name of SwitchMark alone.
    const auto setTile = [this](const char* key, bool on) {
        if (auto* t = body_->findChild<QWidget*>(QString::fromLatin1(key)))
            if (auto* mark = t->findChild<QWidget*>(QStringLiteral("tray_switch"))) static_cast<SwitchMark*>(mark)->setOn(on);
    };
    setTile("tray_tile_game", in_.gameMode);
    setTile("tray_tile_adblock", in_.adBlock);
    setTile("tray_tile_autostart", autoStart());
    setTile("tray_tile_autoconnect", in_.autoConnect);
}

void TrayFlyout::updateRows() {
    if (!server_.rowsLayout) return;
    // server_.rows holds what the list was built from, so an equal result keeps the widgets, their
    // focus and the scroll position.
    if (flyoutServerRows(in_.servers, in_.recentServers, in_.autoOptimal, searchText_.toStdString()) == server_.rows) return;
    if (hold_->held()) {
        hold_->hold();
        return;
    }
    replaceRows();
}

// The server page keeps its field (and its focus) when its rows change.
void TrayFlyout::replaceRows() {
    if (!server_.rowsLayout || !server_.rowsHost) return;  // the page is still being built
    const QString key = focusedKey(body_);
    const bool ring = !key.isEmpty() && ringShown(window()->focusWidget());
    QWidget* old = server_.rowsHost;
    server_.rowsHost = serverRows();
    delete server_.rowsLayout->replaceWidget(old, server_.rowsHost);
    old->hide();
    old->deleteLater();
    keepFocus(key, ring);
}

void TrayFlyout::rebuildBody() {
    // The focus is noted before the old body is hidden, because hiding a widget takes the focus
    // away from it.
    const QString key = focusedKey(body_);
    const bool ring = !key.isEmpty() && ringShown(window()->focusWidget());
    // serverPage_ already names the page to be built, so this covers the main page being rebuilt
    // as itself, for example after a language change.
    if (main_.scroll && !serverPage_) mainScroll_ = main_.scroll->verticalScrollBar()->value();
    hold_->done();
    failed_ = false;
    shape_ = shapeNow();
    if (body_) {
        bodyHost_->removeWidget(body_);
        body_->hide();  // gone at once; deleted from the loop (a tap inside it may be running)
        body_->deleteLater();
        // Cleared before the new page is built: if that throws, showBuildError() finds no body and
        // does not remove the old one twice.
        body_ = nullptr;
    }
    forgetParts();
    if (!in_.loggedIn)
        body_ = signInBody();
    else if (serverPage_)
        body_ = serverPage();
    else
        body_ = mainPage();
    bodyHost_->addWidget(body_, 1);
    if (main_.scroll) main_.scroll->verticalScrollBar()->setValue(mainScroll_);
    keepFocus(key, ring);
}

QWidget* TrayFlyout::signInBody() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addStretch(1);
    QLabel* lock = icon(QXIcon::lock, QX::muted, 36);
    v->addWidget(lock, 0, Qt::AlignHCenter);
    QLabel* msg = text(trq("tray_sign_in_needed"), 14, QX::text);
    msg->setAlignment(Qt::AlignCenter);
    msg->setWordWrap(true);
    v->addWidget(msg);
    auto* open = new QXButton(trq("tray_open"), [this] {
        if (a_.openFull) spawn(a_.openFull(), "flyout open");
    });
    open->setObjectName(QStringLiteral("tray_sign_in_open"));
    v->addWidget(open, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return w;
}

QWidget* TrayFlyout::mainPage() {
    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);  // not a stop itself: Tab reaches its controls and scrolls them into view
    main_.scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(14, 11, 14, 11);
    v->setSpacing(8);

    const FlyoutStatus status = flyoutStatus(in_.conn, in_.progress);
    main_.status = text(q(status.text), 14, toneColor(status.tone), QFont::DemiBold);
    main_.status->setObjectName(QStringLiteral("tray_status"));
    main_.status->setAlignment(Qt::AlignCenter);
    v->addWidget(main_.status);

    main_.power = new PowerButton([this] {
        act("power");
        if (b_.toggle) spawn(b_.toggle("tray_flyout"), "flyout power");
    });
    main_.power->setObjectName(QStringLiteral("tray_power"));
    main_.power->setState(in_.conn == VpnConn::on, in_.conn == VpnConn::connecting, in_.progress);
    // This is the page's one stretching item, so spare height goes to the power button. On a short
    // flyout its area shrinks to 88 px, and after that the page scrolls.
    v->addWidget(new AtLeast(main_.power, 88), 1);

    // The server card.
    const std::optional<ServerModel> shown = shownServer(in_.conn, in_.lastTarget, in_.server);
    auto* card = new QWidget;
    auto* ch = new QHBoxLayout(card);
    main_.cardRow = ch;
    ch->setContentsMargins(12, 10, 12, 10);
    ch->setSpacing(10);
    if (shown) main_.cardFlagCode = shown->countryCode;
    main_.cardFlag = flagOrIcon(shown ? shown->countryCode : "", shown ? flagEmoji(shown->countryCode) : "",
                           shown.has_value());
    ch->addWidget(main_.cardFlag);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    main_.cardTitle = text(q(serverTitle(shown)), 14, QX::text, QFont::DemiBold);
    main_.cardTitle->setObjectName(QStringLiteral("tray_server_title"));
    lines->addWidget(main_.cardTitle);
    main_.ipLine = text(q(ipLine(in_.conn, in_.ip, in_.connectedAt, in_.nowMs)), 12, QX::muted);
    main_.ipLine->setObjectName(QStringLiteral("tray_ip_line"));
    lines->addWidget(main_.ipLine);
    QLabel* change = text(trq("tray_change_server"), 12, QX::accent);
    change->setObjectName(QStringLiteral("tray_change_label"));
    lines->addWidget(change);
    ch->addLayout(lines, 1);
    ch->addWidget(icon(QXIcon::chevronRight, QX::muted, 20));
    auto* cardTap = new Tappable(card, [this] { showServerPage(); });
    cardTap->setObjectName(QStringLiteral("tray_server_card"));
    cardTap->setAutoFillBackground(true);
    QPalette pal = cardTap->palette();
    pal.setColor(QPalette::Window, QX::color(QX::cardFill));
    cardTap->setPalette(pal);
    v->addWidget(cardTap);

    v->addWidget(text(trq("tray_quick_settings"), 12, QX::muted, QFont::DemiBold));
    v->addWidget(tile("tray_tile_game", int(QXIcon::gamepad), trq("game_mode_title"), in_.gameMode,
                      [this](bool on) { onGame(on); }));
    if (in_.adblockEnabled)
        v->addWidget(tile("tray_tile_adblock", int(QXIcon::shield), trq("adblock_title"), in_.adBlock, [this](bool on) {
            act("adblock");
            if (b_.setAdBlock) spawn(b_.setAdBlock(on), "flyout adblock");
        }));
    v->addWidget(tile("tray_tile_autostart", int(QXIcon::power), trq("tray_autostart"), autoStart(),
                      [this](bool on) { onAutoStart(on); }));
    // autostartFailed_ is part of the Shape, so the sync() at the end of autoStartFlow() rebuilds
    // the page to add or remove this line.
    if (autostartFailed_) {
        QLabel* failed = text(trq("tray_autostart_failed"), 12, QX::errorRed);
        failed->setObjectName(QStringLiteral("tray_autostart_failed"));
        failed->setWordWrap(true);
        v->addWidget(failed);
    }
    v->addWidget(tile("tray_tile_autoconnect", int(QXIcon::bolt), trq("tray_autoconnect"), in_.autoConnect,
                      [this](bool on) {
                          act("autoconnect");
                          if (b_.setAutoConnect) spawn(b_.setAutoConnect(on), "flyout autoconnect");
                      }));
    scroll->setWidget(page);
    return scroll;
}

// A tap does not flip the switch. It passes on the opposite of what is shown, so a mark that is on
// calls action(false), and the mark moves when updateMainPage() brings the new state. The handlers
// may keep the plain mark pointer because the mark sits inside the tile.
QWidget* TrayFlyout::tile(const char* key, int iconId, const QString& label, bool value,
                          std::function<void(bool)> action) {
    auto* mark = new SwitchMark(value);
    auto* w = row({icon(QXIcon(iconId), QX::accent, 20), text(label, 13, QX::text), mark}, kTileHeight, 1);
    // The value shown when tapped: the switch follows the state in place.
    auto* t = new Tappable(w, [action, mark] { action(!mark->on()); });
    t->setObjectName(QString::fromLatin1(key));
    AccessibleFacts facts;
    facts.role = QAccessible::CheckBox;
    facts.checked = [mark]() -> std::optional<bool> { return mark->on(); };
    facts.leaf = true;
    setAccessibleFacts(t, std::move(facts));
    return t;
}

void TrayFlyout::onGame(bool on) {
    act("game");
    if (on && in_.gameIds.empty()) {
        // No games chosen yet: the full window on the game mode screen.
        if (a_.openPage) spawn(a_.openPage("game"), "flyout game page");
        return;
    }
    if (b_.setGameMode) spawn(b_.setGameMode(on, in_.gameIds), "flyout game");
}

void TrayFlyout::onAutoStart(bool on) {
    act("autostart");
    if (a_.setAutoStart) spawn(autoStartFlow(QPointer<TrayFlyout>(this), a_, on), "flyout autostart");
}

// The flyout can be destroyed while the change is running, so the coroutine holds its own copy of
// the actions and a QPointer, which reads as null once the flyout is gone.
Task<void> TrayFlyout::autoStartFlow(QPointer<TrayFlyout> self, TrayFlyoutActions a, bool on) {
    Task<bool> t = a.setAutoStart(on);
    const bool result = co_await t;
    if (!self) co_return;  // the flyout left the screen meanwhile
    self->autoStart_ = result;
    // Only a refused switch-on counts as a failure: on true with result false sets the flag, while
    // any switch-off clears it. The tile shows the returned result in both cases.
    self->autostartFailed_ = on && !result;
    self->sync();
}

QWidget* TrayFlyout::serverPage() {
    auto* w = new QWidget;
    server_.rowsLayout = new QVBoxLayout(w);
    server_.rowsLayout->setContentsMargins(12, 10, 12, 0);
    server_.rowsLayout->setSpacing(8);
    QXField::Options o;
    o.hint = trq("search_country");
    o.icon = QXIcon::search;
    o.onChanged = [this](const QString& t) {
        searchText_ = t;
        replaceRows();
    };
    server_.search = new QXField(o);
    server_.search->setObjectName(QStringLiteral("tray_search"));
    // Restores the text after a rebuild of the page. If this reports a change, replaceRows()
    // returns at once, because rowsHost is not set until below.
    server_.search->setText(searchText_);
    server_.rowsLayout->addWidget(server_.search);
    server_.rowsHost = serverRows();
    server_.rowsLayout->addWidget(server_.rowsHost, 1);
    return w;
}

QWidget* TrayFlyout::serverRows() {
    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);  // not a stop itself: Tab reaches its controls and scrolls them into view
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 8);
    v->setSpacing(0);
    using K = FlyoutRow::Kind;
    server_.rows = flyoutServerRows(in_.servers, in_.recentServers, in_.autoOptimal, searchText_.toStdString());
    for (const FlyoutRow& r : server_.rows) {
        switch (r.kind) {
            case K::optimal: {
                QLabel* label = text(q(r.label), 14, r.chosen ? QX::accent : QX::text);
                QWidget* w = r.chosen ? row({icon(QXIcon::bolt, QX::accent, 22), label, icon(QXIcon::check, QX::accent, 18)},
                                            kRowHeight, 1)
                                      : row({icon(QXIcon::bolt, QX::accent, 22), label}, kRowHeight, 1);
                auto* t = new Tappable(w, [this] { chooseOptimal(); });
                t->setObjectName(QStringLiteral("tray_optimal"));
                {
                    // Its check mark says it is the chosen one.
                    AccessibleFacts facts;
                    facts.role = QAccessible::RadioButton;
                    // The value is copied because r belongs to server_.rows, which is replaced
                    // with the list, while a tile's closure reads its live mark.
                    facts.checked = [on = r.chosen]() -> std::optional<bool> { return on; };
                    setAccessibleFacts(t, std::move(facts));
                }
                v->addWidget(t);
                break;
            }
            case K::recentLabel: v->addWidget(text(q(r.label), 12, QX::muted, QFont::DemiBold)); break;
            case K::divider: v->addWidget(divider()); break;
            case K::recent: {
                // The tap handler needs its own copy: chooseServer() goes back to the main page,
                // which empties server_ and the rows in it. A row of this kind must carry a
                // server.
                ServerModel s = *r.server;
                auto* t = new Tappable(row({flagOrIcon(r.countryCode, r.flag, true), text(q(r.label), 14, QX::text)},
                                           kRowHeight, 1),
                                       [this, s] { chooseServer(s); });
                t->setObjectName(QStringLiteral("tray_recent_row"));
                v->addWidget(t);
                break;
            }
            case K::location: {
                Loc loc = *r.loc;
                auto* t = new Tappable(
                    row({new FlagView(q(loc.countryCode).toUpper(), q(loc.flag), 22), text(q(r.label), 14, QX::text)},
                        kRowHeight, 1),
                    [this, loc] { chooseLocation(loc); });
                t->setObjectName(QStringLiteral("tray_location_row"));
                v->addWidget(t);
                break;
            }
        }
    }
    v->addStretch(1);
    scroll->setWidget(list);
    ArrowFocus::install(list, Qt::Vertical);
    return scroll;
}

// The connection state is taken before showMainPage(), whose sync() reads a new snapshot into in_.
// The preference is set first, so that the same sync() can already show it, and the connecting
// itself runs on after the page has changed.
void TrayFlyout::chooseOptimal() {
    act("server_optimal");
    if (b_.setAutoOptimal) b_.setAutoOptimal();
    const VpnConn conn = in_.conn;
    FlyoutBinding b = b_;
    showMainPage();
    spawn(optimalFlow(std::move(b), conn), "flyout optimal");
}

// Off goes through toggle; every other state, connecting included, goes through connectBest. The
// binding is passed by value, so its callbacks stay valid in the coroutine even if the flyout is
// destroyed.
Task<void> TrayFlyout::optimalFlow(FlyoutBinding b, VpnConn conn) {
    if (conn == VpnConn::off) {
        if (!b.toggle) co_return;
        Task<void> t = b.toggle("tray_flyout");
        co_await t;
        co_return;
    }
    if (!b.connectBest) co_return;
    Task<void> t = b.connectBest();
    co_await t;
}

// If the location yields no server, nothing happens and the server page stays open.
void TrayFlyout::chooseLocation(const Loc& loc) {
    if (!b_.pickInLoc) return;
    std::optional<ServerModel> server = b_.pickInLoc(loc.key);
    if (server) chooseServer(std::move(*server));
}

// The connect tap is logged only when the connection was off, so changing servers while connected
// or connecting does not count as one. The selection is stored before showMainPage(), so that its
// sync() can read it for the card. The server is moved last, into the flow, once nothing here
// needs it.
void TrayFlyout::chooseServer(ServerModel server) {
    act("server_pick");
    if (in_.conn == VpnConn::off && b_.logConnectTap) b_.logConnectTap("tray_flyout");
    if (b_.selectLocation) b_.selectLocation(server);
    FlyoutBinding b = b_;
    showMainPage();
    spawn(serverFlow(std::move(b), std::move(server)), "flyout server");
}

Task<void> TrayFlyout::serverFlow(FlyoutBinding b, ServerModel server) {
    if (!b.connectTo) co_return;
    Task<void> t = b.connectTo(std::move(server));
    co_await t;
}

void TrayFlyout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QX::color(QX::surface));
    g.setColorAt(1, QX::color(QX::background));
    QPainterPath path;
    // Only the rounded shape is filled; with WA_TranslucentBackground the corners outside it stay
    // transparent.
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, g);
}

}  // namespace qx
