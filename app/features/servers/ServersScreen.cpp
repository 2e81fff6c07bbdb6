#include "app/features/servers/ServersScreen.h"

#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Languages.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/core/tv/ArrowFocus.h"
#include "app/core/tv/FirstControl.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/FlagView.h"
#include "app/design/LazyList.h"
#include "app/design/Motion.h"
#include "app/design/FocusMemory.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/QXToast.h"
#include "app/design/Spinner.h"
#include "app/design/Tappable.h"
#include "app/features/servers/ServersParts.h"
#include "platform/ports/Haptics.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qx {

namespace {

constexpr int kSide = 16;         // the screen's side margins
constexpr int kSearchSide = 34;   // the search button
constexpr int kHeadHeight = 44;

QVBoxLayout* vbox(QWidget* w, QMargins m = {}, int spacing = 0) {
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(m);
    lay->setSpacing(spacing);
    return lay;
}

QWidget* slot(int side) {
    auto* w = new QWidget;
    w->setFixedSize(side, side);
    return w;
}

// A centred column of a title and a line under it, wrapping.
QWidget* message(const QString& title, const QString& sub) {
    auto* w = new QWidget;
    auto* lay = vbox(w, QMargins(24, 0, 24, 0), 6);
    auto* t = new OneLineText(title, QX::font(16, QFont::Bold), QX::color(QX::text));
    t->setAlignment(Qt::AlignHCenter);
    lay->addWidget(t);
    if (!sub.isEmpty()) {
        auto* s = new OneLineText(sub, QX::font(13), QX::color(QX::muted));
        s->setAlignment(Qt::AlignHCenter);
        lay->addWidget(s);
    }
    return w;
}

// Row identities carry the language: a row's texts (its name, "N locations") follow a language change.
std::string countryIdentity(const CountryGroup& c) {
    return std::string(gLang()) + "|c|" + c.countryCode + "|" + c.countryName + "|" +
           std::to_string(c.locations.size()) + (c.blockedHere ? "|b" : "|-");
}

}  // namespace

// The measured list's scroll area: the wheel turned up at the top of the list pulls it to refresh,
// however short the list is.
class ServersScreen::PullArea : public QScrollArea {
public:
    PullArea(Clock& clock, std::function<void()> onPull) : clock_(clock), onPull_(std::move(onPull)) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);  // its rows are the stops (Tab scrolls the one it reaches into view)
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
    }
    int pulled() const { return pull_; }

protected:
    void wheelEvent(QWheelEvent* e) override {
        const int dy = e->angleDelta().y();
        QScrollBar* bar = verticalScrollBar();
        const std::int64_t now = clock_.monotonicMs();
        if (now - lastMs_ > kPullResetMs) pull_ = 0;
        lastMs_ = now;
        if (dy > 0 && bar->value() == bar->minimum()) {
            pull_ += dy;
            e->accept();
            if (pull_ >= kPullDelta) {
                pull_ = 0;
                if (onPull_) onPull_();
            }
            return;
        }
        pull_ = 0;
        QScrollArea::wheelEvent(e);
    }

private:
    Clock& clock_;
    std::function<void()> onPull_;
    int pull_ = 0;
    std::int64_t lastMs_ = 0;
};

QWidget* ServersScreen::optimalView() const { return optimalArea_; }
int ServersScreen::pulled() const { return optimalArea_->pulled(); }

ServersScreen::ServersScreen(ServersBinding binding, std::function<void()> onPicked, QWidget* parent)
    : QWidget(parent), b_(std::move(binding)), onPicked_(std::move(onPicked)),
      clock_(b_.clock ? b_.clock : &Clock::instance()) {
    setFocusPolicy(Qt::ClickFocus);
    auto* col = vbox(this, QMargins(kSide, 12, kSide, 0), 10);

    head_ = new QWidget;
    head_->setFixedHeight(kHeadHeight);
    auto* headLay = new QHBoxLayout(head_);
    headLay->setContentsMargins(0, 0, 0, 0);
    col->addWidget(head_);
    ArrowFocus::install(head_, Qt::Horizontal);

    QXField::Options fo;
    fo.hint = trText("search_country");
    fo.icon = QXIcon::search;
    fo.autofocus = true;
    fo.onChanged = [this](const QString& text) {
        if (settingField_) return;
        st_.searchText = text.toStdString();
        sync();
    };
    // Enter takes the keyboard on to the results (or to the screen, where the back keys work).
    fo.onSubmitted = [this](const QString&) {
        if (!listPage_->isVisible() || !focusFirstControl(listPage_)) dropFieldFocus();
    };
    field_ = new QXField(fo);
    field_->setVisible(false);
    col->addWidget(field_);

    auto* content = new QWidget;
    stack_ = new QStackedLayout(content);
    stack_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(content, 1);

    // Optimal tab.
    optimalArea_ = new PullArea(*clock_, [this] { remeasure(true); });
    stack_->addWidget(optimalArea_);
    ArrowFocus::install(optimalArea_, Qt::Vertical);
    // Loading the list.
    spinnerPage_ = new QWidget;
    auto* sp = vbox(spinnerPage_);
    sp->addStretch(1);
    sp->addWidget(new Spinner(28, QX::color(QX::accent)), 0, Qt::AlignHCenter);
    sp->addStretch(2);
    stack_->addWidget(spinnerPage_);
    // Countries and locations.
    listPage_ = new QWidget;
    auto* lp = vbox(listPage_);
    list_ = new LazyList(ServersRowHeights::kGap, QMargins(0, 2, 0, 16));
    ArrowFocus::install(list_, Qt::Vertical);
    listFade_ = new FadeInUp(list_);
    lp->addWidget(listFade_, 1);
    empty_ = new OneLineText({}, QX::font(14), QX::color(QX::muted));
    empty_->setAlignment(Qt::AlignHCenter);
    empty_->setContentsMargins(0, 40, 0, 0);
    lp->addWidget(empty_, 0, Qt::AlignTop);
    lp->addStretch(0);
    stack_->addWidget(listPage_);

    // The desktop's refresh action on the optimal tab.
    auto* refresh = new QAction(this);
    refresh->setShortcuts({QKeySequence(QKeySequence::Refresh), QKeySequence(Qt::CTRL | Qt::Key_R)});
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] {
        if (st_.tab == ServersViewState::kOptimal) remeasure(true);
    });
    addAction(refresh);

    if (b_.notifier) connect(b_.notifier, &AppStateNotifier::changed, this, [this] { sync(); });
    sync();
}

ServersScreen::~ServersScreen() = default;

void ServersScreen::sync() {
    // A row made anew (its heart toggled) keeps the keyboard; one that went with the old view hands it to
    // its neighbour, or the first control.
    QPointer<QWidget> focused = window()->focusWidget();
    const bool focusHere = focused && isAncestorOf(focused);
    const FocusMemory kept = FocusMemory::of(list_);
    const bool sameList = listShown_ == std::make_tuple(st_.tab, st_.openCountry, st_.searchText);
    listShown_ = std::make_tuple(st_.tab, st_.openCountry, st_.searchText);
    syncViews();
    // The top row is rebuilt as the view changes: Tab still goes top row, field, content.
    chainTabOrder({head_, field_, stack_->parentWidget()});
    if (!focusHere || (focused && focused->isVisibleTo(this) && window()->focusWidget() == focused)) return;
    // The same list shown again: the row, or the one now in its place.
    if (!kept.empty() && sameList && kept.restore(list_)) return;
    // After the frame: a top row built just now is shown only then.
    QMetaObject::invokeMethod(this, [this] { focusFirstControl(this); }, Qt::QueuedConnection);
}

void ServersScreen::syncViews() {
    const ServersInputs in = b_.read ? b_.read() : ServersInputs{};
    if (shouldRequestServers(in, st_)) {
        st_.loadRequested = true;
        QPointer<ServersScreen> self(this);
        clock_->post([self] {
            if (self && self->b_.loadServers) self->b_.loadServers();
        });
    }
    favourites_ = in.favorites ? *in.favorites : std::set<std::string>{};
    autoOptimal_ = in.autoOptimal;
    view_ = buildServersView(in, st_, groups_);
    syncHead();
    syncField();
    switch (view_.content) {
        case ServersContent::optimal:
            stack_->setCurrentWidget(optimalArea_);
            if (!optimal_) startMeasure(false);
            syncOptimal();
            break;
        case ServersContent::spinner: stack_->setCurrentWidget(spinnerPage_); break;
        case ServersContent::countries:
        case ServersContent::locations:
            stack_->setCurrentWidget(listPage_);
            syncList();
            break;
    }
}

// ---- Top row ----

void ServersScreen::syncHead() {
    // The pills are labelled in the current language: a language change rebuilds the row.
    const std::string key = std::string(gLang()) + (view_.countryHeader ? "|c|" + view_.headCode + "|" + view_.headName
                                                                        : "|t|" + std::string(view_.searchButton ? "s" : "-"));
    if (key != headKey_) {
        headKey_ = key;
        buildHead();
    }
    for (int i = 0; i < 3; ++i)
        if (tabBtns_[static_cast<std::size_t>(i)])
            static_cast<TabPill*>(tabBtns_[static_cast<std::size_t>(i)]->child())->setSelected(i == st_.tab);
}

void ServersScreen::buildHead() {
    auto* lay = static_cast<QHBoxLayout*>(head_->layout());
    while (QLayoutItem* item = lay->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    tabBtns_ = {};
    backBtn_ = nullptr;
    searchBtn_ = nullptr;
    auto searchButton = [this] {
        searchBtn_ = new TvFocusable(new RoundIcon(QXIcon::search, kSearchSide), [this] { toggleSearch(); });
        searchBtn_->setFocusRadius(kSearchSide / 2.0);
        AccessibleFacts search;
        search.role = QAccessible::Button;
        search.name = [] { return trText("search_country"); };
        search.leaf = true;
        setAccessibleFacts(searchBtn_, std::move(search));
        return searchBtn_;
    };
    if (view_.countryHeader) {
        lay->setSpacing(10);
        backBtn_ = new TvFocusable(new RoundIcon(QXIcon::arrowBack, kSearchSide), [this] {
            st_.openCountry.reset();
            sync();
        });
        backBtn_->setFocusRadius(kSearchSide / 2.0);
        setAccessibleNameKey(backBtn_, "a11y_back");
        lay->addWidget(backBtn_);
        lay->addWidget(flagView(qstr(view_.headCode), {}, 20));
        lay->addWidget(new OneLineText(qstr(view_.headName), QX::font(17, QFont::Bold), QX::color(QX::text)), 1);
        lay->addWidget(searchButton());
        return;
    }
    lay->setSpacing(4);
    lay->addWidget(slot(kSearchSide));
    lay->addStretch(1);
    const char* labels[3] = {"tab_optimal", "nav_servers", "tab_fav"};
    for (int i = 0; i < 3; ++i) {
        auto* pill = new TabPill(trText(labels[i]));
        auto* btn = new TvFocusable(pill, [this, i] { selectTab(i); });
        btn->setFocusRadius(17);
        AccessibleFacts tab;
        tab.role = QAccessible::PageTab;
        tab.name = [pill] { return pill->label(); };
        tab.selected = [pill]() -> std::optional<bool> { return pill->selected(); };
        tab.leaf = true;
        setAccessibleFacts(btn, std::move(tab));
        tabBtns_[static_cast<std::size_t>(i)] = btn;
        lay->addWidget(btn);
    }
    lay->addStretch(1);
    if (view_.searchButton)
        lay->addWidget(searchButton());
    else
        lay->addWidget(slot(kSearchSide));
}

TvFocusable* ServersScreen::tabButton(int tab) const {
    if (tab < 0 || tab > 2) return nullptr;
    return tabBtns_[static_cast<std::size_t>(tab)];
}

void ServersScreen::selectTab(int tab) {
    st_.selectTab(tab);
    sync();
}

void ServersScreen::openCountry(const std::string& code) {
    st_.openCountry = code;
    sync();
}

// ---- Search ----

void ServersScreen::toggleSearch() {
    if (st_.searchOpen) {
        dropFieldFocus();
        st_.closeSearch();
        sync();
        return;
    }
    st_.openSearch();
    sync();
    // After the frame, and only while the screen is still there.
    QPointer<ServersScreen> self(this);
    clock_->post([self] {
        if (self && self->field_->isVisible()) self->field_->edit()->setFocus(Qt::OtherFocusReason);
    });
}

void ServersScreen::dropFieldFocus() {
    if (field_->edit()->hasFocus()) {
        field_->edit()->clearFocus();
        setFocus(Qt::OtherFocusReason);  // keys (back) still reach the screen
    }
}

void ServersScreen::syncField() {
    field_->setHint(trText("search_country"));
    field_->setVisible(view_.searchField);
    const QString text = qstr(st_.searchText);
    if (field_->text() != text) {
        settingField_ = true;
        field_->setText(text);
        settingField_ = false;
    }
}

bool ServersScreen::handleBack() {
    const bool searching = st_.searchOpen;
    if (!st_.back()) return false;
    if (searching) dropFieldFocus();
    sync();
    if (window()->focusWidget() == this) focusFirstControl(this);
    return true;
}

void ServersScreen::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) && handleBack()) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ServersScreen::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::BackButton && handleBack()) {
        e->accept();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

// ---- Countries and locations ----

QWidget* ServersScreen::emptyText() const { return empty_; }

void ServersScreen::syncList() {
    LazyList::Rows rows;
    if (view_.content == ServersContent::countries) {
        rows.count = static_cast<int>(view_.countries.size());
        rows.height = [this](int i) { return ServersRowHeights::country(view_.countries[static_cast<std::size_t>(i)]); };
        rows.identity = [this](int i) { return countryIdentity(view_.countries[static_cast<std::size_t>(i)]); };
        rows.build = [this](int i) -> QWidget* {
            const CountryGroup& c = view_.countries[static_cast<std::size_t>(i)];
            std::string code = c.countryCode;
            return countryRow(c, [this, code] { openCountry(code); });
        };
    } else {
        rows.count = static_cast<int>(view_.locations.size());
        rows.height = [this](int i) { return ServersRowHeights::location(view_.locations[static_cast<std::size_t>(i)]); };
        rows.identity = [this](int i) {
            const Loc& l = view_.locations[static_cast<std::size_t>(i)];
            return std::string(gLang()) + "|l|" + l.key + "|" + l.countryName + "|" + l.state +
                   (favourites_.count(l.key) ? "|f" : "|-") + (l.blockedHere ? "|b" : "|-");
        };
        rows.build = [this](int i) -> QWidget* {
            const Loc loc = view_.locations[static_cast<std::size_t>(i)];
            return new LocationRow(
                loc, favourites_.count(loc.key) != 0, [this, loc] { chooseLocation(loc); },
                [this, key = loc.key] {
                    if (b_.toggleFavorite) b_.toggleFavorite(key);
                });
        };
    }
    const bool none = rows.count == 0;
    list_->setRows(std::move(rows));
    listFade_->setVisible(!none);
    empty_->setText(none ? qstr(view_.emptyText) : QString());
    empty_->setVisible(none);
    if (view_.entranceKey != entranceKey_) {
        entranceKey_ = view_.entranceKey;
        replayEntrance();
    }
}

void ServersScreen::replayEntrance() {
    // In place: moving the list and its rows into a fresh wrapper costs more than the whole view.
    listFade_->replay();
}

void ServersScreen::chooseLocation(const Loc& loc) {
    const LocationPick pick = pickForLocation(b_.pickInLoc ? b_.pickInLoc(loc.key) : std::nullopt);
    if (!pick.server) {
        // Nothing of this location is left: say so instead of connecting somewhere else.
        showQXToast(this, trText("no_server"), QXToastType::info);
        return;
    }
    finishChoice(*pick.server, std::nullopt, pick.warnBlocked, true);
}

void ServersScreen::finishChoice(const ServerModel& server, std::optional<ChoiceSource> source, bool warnBlocked,
                                 bool manual) {
    if (warnBlocked) showQXToast(this, trText("blocked_here_warn"), QXToastType::info);
    if (!server.countryCode.empty() && b_.precacheFlag) b_.precacheFlag(server.countryCode);
    if (manual && b_.selectLocation) b_.selectLocation(server);
    if (b_.connectTo) b_.connectTo(server, std::move(source));
    if (onPicked_) onPicked_();
}

// ---- Optimal tab ----

void ServersScreen::startMeasure(bool force) {
    const int gen = ++optimalGen_;
    if (!b_.measureOptimal) return;
    optimal_ = std::make_unique<SharedResult<std::vector<OptimalServer>>>(b_.measureOptimal(force));
    if (!optimal_->isReady()) spawn(watchMeasure(QPointer(this), *optimal_, gen), "measure");
}

Task<void> ServersScreen::watchMeasure(QPointer<ServersScreen> self, SharedResult<std::vector<OptimalServer>> result,
                                       int gen) {
    try {
        co_await result;
    } catch (...) {
        // A failed measurement shows the empty view.
    }
    // An older measurement that ends later is no longer shown.
    if (!self || self->optimalGen_ != gen) co_return;
    self->refreshing_ = false;
    self->syncOptimal();
}

ServersScreen::OptimalPhase ServersScreen::optimalPhase() const {
    if (optimal_ && !optimal_->isReady()) return OptimalPhase::measuring;
    const auto* rows = optimalRows();
    return rows && !rows->empty() ? OptimalPhase::list : OptimalPhase::empty;
}

const std::vector<OptimalServer>* ServersScreen::optimalRows() const {
    return optimal_ && optimal_->isReady() ? optimal_->peek() : nullptr;
}

void ServersScreen::remeasure(bool pulled) {
    if (pulled) Haptics::instance().mediumImpact();
    startMeasure(true);
    refreshing_ = pulled && optimal_ && !optimal_->isReady();
    syncOptimal();
}

void ServersScreen::syncOptimal() {
    if (!optimal_ || optimal_->isReady()) refreshing_ = false;
    const OptimalPhase phase = optimalPhase();
    const auto* rows = optimalRows();
    const std::size_t count = rows ? rows->size() : 0;
    const std::string key = std::string(gLang()) + "|" + std::to_string(optimalGen_) + "|" +
                            std::to_string(static_cast<int>(phase)) + "|" + std::to_string(count) +
                            (autoOptimal_ ? "|a" : "|m") + (refreshing_ ? "|r" : "|-");
    if (key == optimalKey_) return;
    optimalKey_ = key;
    // The entrance plays when the number of rows changes, not when the card's highlight does.
    const int shownRows = phase == OptimalPhase::list ? static_cast<int>(count) : -1;
    const bool sameRows = shownRows >= 0 && shownRows == shownRows_ && optimalGen_ == shownGen_;
    shownRows_ = shownRows;
    shownGen_ = optimalGen_;
    autoCard_ = nullptr;
    optimalRowBtns_.clear();

    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* lay = vbox(body, QMargins(0, 2, 0, 16), 0);
    if (refreshing_) {
        lay->addWidget(new Spinner(22, QX::color(QX::accent), 2.5), 0, Qt::AlignHCenter);
        lay->addSpacing(10);
    }
    switch (phase) {
        case OptimalPhase::measuring: {
            lay->addStretch(1);
            lay->addWidget(new Spinner(34, QX::color(QX::accent)), 0, Qt::AlignHCenter);
            lay->addSpacing(16);
            lay->addWidget(message(trText("measuring"), trText("finding_fastest")));
            lay->addStretch(2);
            break;
        }
        case OptimalPhase::empty: {
            lay->addStretch(1);
            lay->addWidget(message(trText("couldnt_measure"), {}));
            lay->addSpacing(16);
            auto* again = new QXButton(trText("remeasure"), [this] { remeasure(false); }, true);
            again->setMaximumWidth(240);
            lay->addWidget(again, 0, Qt::AlignHCenter);
            lay->addStretch(2);
            break;
        }
        case OptimalPhase::list: {
            auto* list = new QWidget;
            auto* ll = vbox(list, {}, ServersRowHeights::kGap);
            autoCard_ = new TvFocusable(new AutoCard(autoOptimal_), [this] { connectAuto(); });
            {
                // Its check mark says the automatic choice is the chosen one: read as a
                // checked radio button (what a reader on either platform says of a choice).
                AccessibleFacts facts;
                facts.role = QAccessible::RadioButton;
                facts.checked = [on = autoOptimal_]() -> std::optional<bool> { return on; };
                setAccessibleFacts(autoCard_, std::move(facts));
            }
            ll->addWidget(autoCard_);
            auto* header = new QWidget;
            auto* hl = new QHBoxLayout(header);
            hl->setContentsMargins(2, 8, 2, 0);
            hl->addWidget(new OneLineText(trText("optimal_header"), QX::font(13, QFont::DemiBold),
                                          QX::color(QX::muted)),
                          1);
            auto* link = new OneLineText(trText("remeasure"), QX::font(13, QFont::Bold), QX::color(QX::accent));
            link->setAlignment(Qt::AlignRight);
            hl->addWidget(new Tappable(link, [this] { remeasure(false); }));
            ll->addWidget(header);
            for (std::size_t i = 0; i < rows->size(); ++i) {
                const ServerModel server = (*rows)[i].server;
                auto* btn = new TvFocusable(new OptimalRow((*rows)[i], fastestTag(*rows, i)),
                                            [this, server] { connectRow(server); });
                optimalRowBtns_.push_back(btn);
                ll->addWidget(btn);
            }
            if (sameRows) {
                lay->addWidget(list);
            } else {
                lay->addWidget(new FadeInUp(list));
            }
            lay->addStretch(1);
            break;
        }
    }
    // The old body goes later: the tap that led here may be running inside it.
    if (QWidget* old = optimalArea_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    optimalArea_->setWidget(body);
    optimalBody_ = body;
}

void ServersScreen::connectAuto() {
    const auto* rows = optimalRows();
    if (!rows || rows->empty()) return;
    if (b_.setAutoOptimal) b_.setAutoOptimal();
    const ServerModel server = rows->front().server;
    if (!server.countryCode.empty() && b_.precacheFlag) b_.precacheFlag(server.countryCode);
    if (b_.connectTo) b_.connectTo(server, b_.optimalSource ? b_.optimalSource() : std::nullopt);
    if (onPicked_) onPicked_();
}

void ServersScreen::connectRow(const ServerModel& server) {
    finishChoice(server, std::nullopt, server.blockedHere, true);
}

}  // namespace qx
