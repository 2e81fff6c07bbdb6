#include "app/features/shell/HomeShell.h"

#include "base/async/Clock.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/core/telemetry/Analytics.h"
#include "app/core/tv/ArrowFocus.h"
#include "app/core/tv/FirstControl.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/AppLifecycle.h"
#include "app/design/Icons.h"
#include "app/design/QX.h"
#include "app/design/Texts.h"
#include "app/design/TickerMode.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qx {

const std::array<const char*, 3> HomeShell::kScreenNames = {"connect", "servers", "account"};

namespace {

struct TabDef {
    QXIcon icon;
    const char* label;
};
constexpr TabDef kTabDefs[3] = {
    {QXIcon::power, "nav_connect"}, {QXIcon::serverRack, "nav_servers"}, {QXIcon::person, "nav_account"}};

// The bar under the tabs: surface colour with a hairline on top.
class Bar : public QWidget {
public:
    Bar() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QX::color(QX::surface));
        p.fillRect(QRectF(0, 0, width(), 1), QX::color(QX::hairline));
    }
};

}  // namespace

// An icon above its label; the current tab in the accent colour with a bold label.
class HomeShell::BarItem : public QWidget {
public:
    BarItem(QXIcon icon, const char* key) : icon_(icon), key_(key), label_(trq(key)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumSize(64, kBarHeight);
    }
    // The label in the current language.
    void relabel() {
        const QString now = trq(key_);
        if (now == label_) return;
        label_ = now;
        update();
    }
    QString label() const { return label_; }
    void setCurrent(bool current) {
        if (current == current_) return;
        current_ = current;
        update();
    }
    bool current() const { return current_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = QX::color(current_ ? QX::accent : QX::muted);
        drawIcon(p, QRectF((width() - 24) / 2.0, 9, 24, 24), icon_, c, 24);
        p.setFont(QX::font(11.5, current_ ? QFont::Bold : QFont::Medium));
        p.setPen(c);
        const QString shown = p.fontMetrics().elidedText(label_, Qt::ElideRight, width() - 4);
        p.drawText(QRectF(0, 36, width(), 18), Qt::AlignHCenter | Qt::AlignTop | ownTextOrder(label_), shown);
    }

private:
    QXIcon icon_;
    const char* key_;
    QString label_;
    bool current_ = false;
};

HomeShell::HomeShell(HomeShellDeps deps, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      updateTimer_(std::make_unique<Timer>(deps_.clock ? *deps_.clock : Clock::instance())) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* stackHost = new QWidget;
    stack_ = new QStackedLayout(stackHost);
    stack_->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        const auto& make = deps_.tabs[static_cast<std::size_t>(i)];
        QWidget* view = make ? make(*this) : nullptr;
        if (!view) view = new QWidget;  // the tab's own empty frame
        tabs_[static_cast<std::size_t>(i)] = view;
        stack_->addWidget(view);
    }
    col->addWidget(stackHost, 1);

    auto* bar = new Bar;
    AccessibleFacts tabList;
    tabList.role = QAccessible::PageTabList;
    setAccessibleFacts(bar, std::move(tabList));
    bar->setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 1, 8, 0);
    row->setSpacing(0);
    auto addItem = [row](TvFocusable* item) { row->addWidget(item, 1); };
    for (int i = 0; i < 3; ++i) {
        auto* face = new BarItem(kTabDefs[i].icon, kTabDefs[i].label);
        faces_[static_cast<std::size_t>(i)] = face;
        items_[static_cast<std::size_t>(i)] = new TvFocusable(face, [this, i] { selectTab(i); });
    }
    browserFace_ = new BarItem(QXIcon::globeSearch, "nav_browser");
    launcher_ = new TvFocusable(browserFace_, [this] { openBrowser(); });
    // Read as the bar's tabs: the label, and whether it is the one shown (the browser opens over them).
    for (int i = 0; i < 3; ++i) {
        AccessibleFacts tab;
        tab.role = QAccessible::PageTab;
        tab.name = [face = faces_[static_cast<std::size_t>(i)]] { return face->label(); };
        tab.selected = [this, i]() -> std::optional<bool> { return current_ == i; };
        tab.leaf = true;
        setAccessibleFacts(items_[static_cast<std::size_t>(i)], std::move(tab));
    }
    AccessibleFacts browserTab;
    browserTab.role = QAccessible::PageTab;
    browserTab.name = [face = browserFace_] { return face->label(); };
    browserTab.selected = []() -> std::optional<bool> { return false; };
    browserTab.leaf = true;
    setAccessibleFacts(launcher_, std::move(browserTab));
    // Order on the bar: connect, servers, the browser, account.
    addItem(items_[0]);
    addItem(items_[1]);
    addItem(launcher_);
    addItem(items_[2]);
    // Shown or hidden once in the bar: a widget without a parent would show as a window of its own.
    launcher_->setVisible(static_cast<bool>(deps_.openBrowser));
    col->addWidget(bar);
    ArrowFocus::install(bar, Qt::Horizontal);

    stack_->setCurrentIndex(current_);
    syncBar();
    Analytics::logScreen(kScreenNames[static_cast<std::size_t>(current_)]);

    QPointer<HomeShell> self(this);
    Clock& clock = deps_.clock ? *deps_.clock : Clock::instance();
    clock.post([self] {
        if (self) self->checkUpdate();
    });
    updateTimer_->startPeriodic(kUpdateEveryMs, [this] { checkUpdate(); });
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this, [this](Lifecycle s) {
        if (s == Lifecycle::resumed) checkUpdate();
    });
    if (deps_.notifier) connect(deps_.notifier, &AppStateNotifier::changed, this, [this] { syncLabels(); });
}

void HomeShell::syncLabels() {
    const QStringList before = barLabels();
    for (BarItem* face : faces_) face->relabel();
    browserFace_->relabel();
    if (barLabels() == before) return;
    for (TvFocusable* item : items_) announceName(item);
    announceName(launcher_);
}

QStringList HomeShell::barLabels() const {
    return {faces_[0]->label(), faces_[1]->label(), browserFace_->label(), faces_[2]->label()};
}

HomeShell::~HomeShell() = default;

void HomeShell::checkUpdate() {
    if (deps_.maybeShowWinUpdate) deps_.maybeShowWinUpdate(this);
}

void HomeShell::syncBar() {
    for (int i = 0; i < 3; ++i) {
        faces_[static_cast<std::size_t>(i)]->setCurrent(i == current_);
        // Hidden tabs do not animate.
        TickerMode::setEnabled(tabs_[static_cast<std::size_t>(i)], i == current_);
    }
}

void HomeShell::selectTab(int index) {
    if (index < 0 || index > 2) return;
    if (index == current_) return;
    const int before = current_;
    current_ = index;
    stack_->setCurrentIndex(index);
    syncBar();
    announceSelected(items_[static_cast<std::size_t>(before)], false);
    announceSelected(items_[static_cast<std::size_t>(index)], true);
    focusFirstControl(tabs_[static_cast<std::size_t>(index)]);
    Analytics::logScreen(kScreenNames[static_cast<std::size_t>(index)]);
}

void HomeShell::openBrowser() {
    if (deps_.openBrowser) deps_.openBrowser(this);
}

}  // namespace qx
