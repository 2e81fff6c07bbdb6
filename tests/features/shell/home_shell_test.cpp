// The home shell: one screen view per real switch, the tabs kept alive (hidden
// ones muted), the bar's items, the browser launcher only with a browser, the
// update check after the first frame, on resume and every 30 minutes, and the
// bar's labels following a language change.
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/core/telemetry/Analytics.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/AppLifecycle.h"
#include "app/design/TickerMode.h"
#include "app/features/shell/HomeShell.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/RecordingScreenViews.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace {

using qx::HomeShell;


// Drives a real HomeShell in virtual time and watches it through a screen view recorder and two
// counters. SetUp points the process-wide Analytics at the recorder and resets the shared
// AppLifecycle; TearDown resets both, so one test's state does not reach the next. A test builds a
// shell from deps(), moves it by bar item, selectTab, key or accessibility press, then reads
// views, checks and browsers. The callbacks capture the fixture, so a shell must not outlive it,
// and timed work waits until the test moves the clock.
struct ShellFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock vclock;
    // Must stay below vclock: members are initialised in declaration order, and this one
    // dereferences it.
    qx::sim::VirtualClock& clock = *vclock;
    std::shared_ptr<qx::sim::RecordingScreenViews> views = std::make_shared<qx::sim::RecordingScreenViews>();
    int checks = 0;
    int browsers = 0;
    void SetUp() override {
        qx::Analytics::enable(views);
        qx::AppLifecycle::instance().reset();
    }
    void TearDown() override {
        qx::Analytics::enable(nullptr);
        qx::AppLifecycle::instance().reset();
    }
    qx::HomeShellDeps deps(bool withBrowser) {
        qx::HomeShellDeps d;
        // The connect tab alone gets a builder; a line edit, because typed text later shows
        // whether the same widget is still there.
        d.tabs[HomeShell::kConnect] = [](HomeShell&) -> QWidget* { return new QLineEdit; };
        d.maybeShowWinUpdate = [this](QWidget*) { ++checks; };
        // An empty openBrowser is how the shell learns that there is no browser, so the key is
        // left unset rather than given a callback that does nothing.
        if (withBrowser) d.openBrowser = [this](QWidget*) { ++browsers; };
        d.clock = &clock;
        return d;
    }
};

TEST_F(ShellFixture, OneScreenViewPerRealSwitch) {
    HomeShell shell(deps(false));
    // Construction itself logs the first tab, before any switch.
    EXPECT_EQ(views->screens, std::vector<std::string>{"connect"});
    shell.barItem(HomeShell::kServers)->activate();
    // The second tap on the same item must add nothing: the start and four moves give four
    // entries, not five.
    shell.barItem(HomeShell::kServers)->activate();
    EXPECT_EQ(shell.currentTab(), HomeShell::kServers);
    shell.selectTab(HomeShell::kConnect);  // a location picked in the server list
    shell.barItem(HomeShell::kAccount)->activate();
    EXPECT_EQ(views->screens, (std::vector<std::string>{"connect", "servers", "connect", "account"}));
}

TEST_F(ShellFixture, TabsStayAliveAndOnlyTheCurrentOneAnimates) {
    HomeShell shell(deps(false));
    auto* connect = qobject_cast<QLineEdit*>(shell.tab(HomeShell::kConnect));
    ASSERT_NE(connect, nullptr);
    connect->setText(QStringLiteral("kept"));
    EXPECT_TRUE(qx::TickerMode::enabledAt(connect));
    EXPECT_FALSE(qx::TickerMode::enabledAt(shell.tab(HomeShell::kServers)));
    ASSERT_NE(shell.tab(HomeShell::kServers), nullptr) << "an empty frame until the screen exists";
    shell.selectTab(HomeShell::kServers);
    EXPECT_FALSE(qx::TickerMode::enabledAt(connect));
    EXPECT_TRUE(qx::TickerMode::enabledAt(shell.tab(HomeShell::kServers)));
    shell.selectTab(HomeShell::kConnect);
    // The same pointer shows that the tab was not rebuilt, and the text below shows that its state
    // was not reset.
    EXPECT_EQ(shell.tab(HomeShell::kConnect), connect);
    EXPECT_EQ(connect->text(), QStringLiteral("kept"));
}

TEST_F(ShellFixture, TheBrowserLauncherOnlyWithABrowserAndItLogsNothing) {
    {
        HomeShell shell(deps(false));
        EXPECT_TRUE(shell.launcher()->isHidden());
    }
    // The shell above already logged its own "connect" into the shared recorder; without this the
    // final list would start with two.
    views->screens.clear();
    HomeShell shell(deps(true));
    // isHidden() reads the widget's own flag, so it can be false although the shell was never
    // shown; isVisible() would be false here either way.
    EXPECT_FALSE(shell.launcher()->isHidden());
    shell.selectTab(HomeShell::kServers);
    shell.launcher()->activate();
    EXPECT_EQ(browsers, 1);
    EXPECT_EQ(shell.currentTab(), HomeShell::kServers);
    // Pressing the launcher leaves no third entry, as it opens something outside the tabs.
    EXPECT_EQ(views->screens, (std::vector<std::string>{"connect", "servers"}));
}

// The shell is made before its window shows (a start at logon shows none):
// none of its pieces may show as a window of its own meanwhile.
struct WindowShows : QObject {
    std::vector<std::string> shown;
    // Sees the events of the whole application once installed on qApp. Child widgets get Show
    // events too, so isWindow() keeps just the top-level ones, and the class name makes a failure
    // say which piece appeared.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) shown.emplace_back(w->metaObject()->className());
        // False passes the event on, so watching does not change what the shell does.
        return false;
    }
};

TEST_F(ShellFixture, MakingTheShellShowsNoWindow) {
    WindowShows shows;
    // Installed before the shell exists and removed after it is gone, so that both construction
    // and destruction are watched.
    qApp->installEventFilter(&shows);
    {
        HomeShell shell(deps(true));
        EXPECT_FALSE(shell.launcher()->isHidden());
    }
    qApp->removeEventFilter(&shows);
    EXPECT_EQ(shows.shown, std::vector<std::string>{});
}

TEST_F(ShellFixture, UpdateChecksAfterTheFirstFrameOnResumeAndEvery30Minutes) {
    HomeShell shell(deps(false));
    // Construction only schedules the check; it runs when the pending work does.
    EXPECT_EQ(checks, 0);
    clock.runPending();
    EXPECT_EQ(checks, 1);
    qx::AppLifecycle::instance().set(qx::Lifecycle::minimized);
    EXPECT_EQ(checks, 1);
    qx::AppLifecycle::instance().set(qx::Lifecycle::resumed);
    // Resuming checks at once, without a step of the clock, while minimizing added nothing.
    EXPECT_EQ(checks, 2);
    clock.advance(HomeShell::kUpdateEveryMs);
    // One interval adds one check. Had the resume started a second repeating timer beside the
    // first, this would read 4.
    EXPECT_EQ(checks, 3);
    clock.advance(HomeShell::kUpdateEveryMs);
    EXPECT_EQ(checks, 4);
}

TEST_F(ShellFixture, AShellGoneBeforeItsFirstFrameChecksNothing) {
    { HomeShell shell(deps(false)); }
    // The clock outlives the shell, so first-frame work left pending could still come due here; it
    // must not reach the callback.
    clock.runPending();
    EXPECT_EQ(checks, 0);
}

TEST_F(ShellFixture, TheBarFollowsALanguageChangeAtOnce) {
    // Declared before the shell so that it is still alive when the shell is destroyed.
    qx::AppStateNotifier notifier{nullptr};
    qx::HomeShellDeps d = deps(true);
    d.notifier = &notifier;
    qx::setGLang("en");
    HomeShell shell(std::move(d));
    // Looks the keys up again at each call, so the expected text follows the current language
    // instead of keeping the English from the start.
    auto labels = [] {
        QStringList out;
        for (const char* key : {"nav_connect", "nav_servers", "nav_browser", "nav_account"})
            out << QString::fromUtf8(std::string(qx::tr(key)).c_str());
        return out.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_EQ(shell.barLabels().join(QLatin1Char('|')).toStdString(), labels());
    qx::setGLang("ja");
    // The labels are compared straight after this signal, with no clock step or event loop turn
    // between, which is what "at once" means here.
    emit notifier.changed();
    EXPECT_EQ(shell.barLabels().join(QLatin1Char('|')).toStdString(), labels());
    // Guards the comparison above: if the lookup still gave English, an unchanged bar would match
    // it and the test would prove nothing.
    EXPECT_NE(labels(), "Connect|Servers|Browser|Account");
    qx::setGLang("vi");
}

// The bar as a screen reader finds it: a tab list, its tabs in reading order with the shown one selected.
QAccessibleInterface* findRole(QAccessibleInterface* a, QAccessible::Role role, int depth = 0) {
    // A null child simply ends its branch, and the depth limit ends the search in a tree that is
    // too deep.
    if (!a || depth > 30) return nullptr;
    if (a->role() == role) return a;
    // Depth first in child order, so the first match in reading order wins.
    for (int i = 0; i < a->childCount(); ++i)
        if (QAccessibleInterface* hit = findRole(a->child(i), role, depth + 1)) return hit;
    return nullptr;
}

TEST_F(ShellFixture, TheBarIsReadAsTabsInReadingOrderAndPressedLikeTaps) {
    qx::installAccessibility();
    qx::setGLang("en");
    // Both directions are held to the same list: mirroring the drawing must not reverse what is
    // read out.
    for (Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(dir == Qt::RightToLeft ? "right to left" : "left to right");
        HomeShell shell(deps(true));
        shell.setLayoutDirection(dir);
        // Lets show() lay the widgets out and mark them visible without putting a window on the
        // screen.
        shell.setAttribute(Qt::WA_DontShowOnScreen);
        shell.resize(420, 800);
        shell.show();
        QAccessibleInterface* bar = findRole(QAccessible::queryAccessibleInterface(&shell), QAccessible::PageTabList);
        ASSERT_NE(bar, nullptr);
        auto read = [bar] {
            std::vector<std::pair<std::string, bool>> tabs;
            for (int i = 0; i < bar->childCount(); ++i) {
                QAccessibleInterface* t = bar->child(i);
                EXPECT_EQ(t->role(), QAccessible::PageTab);
                EXPECT_TRUE(t->state().selectable);
                // The state flags are bit-fields, which cannot bind to the references emplace_back
                // takes; bool() makes a plain value.
                tabs.emplace_back(t->text(QAccessible::Name).toStdString(), bool(t->state().selected));
            }
            return tabs;
        };
        using Tabs = std::vector<std::pair<std::string, bool>>;
        EXPECT_EQ(read(), (Tabs{{"Connect", true}, {"Servers", false}, {"Browser", false}, {"Account", false}}));
        bar->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(shell.currentTab(), HomeShell::kServers);
        EXPECT_EQ(read(), (Tabs{{"Connect", false}, {"Servers", true}, {"Browser", false}, {"Account", false}}));
        // The browser item is read as a tab, but pressing it selects nothing: the servers tab
        // stays current.
        bar->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(browsers, 1);
        EXPECT_EQ(shell.currentTab(), HomeShell::kServers);
        // The counter belongs to the fixture and both directions share it; without the reset the
        // second pass would read 2.
        browsers = 0;
    }
    qx::setGLang("vi");
}

// Each tab a page of its own: a label, then a button, then a field.
struct KeyTabs {
    // Filled when the shell runs the builders, null before. The buttons belong to their pages, and
    // the builders capture this object, so it must outlive their use.
    std::array<QPushButton*, 3> first{};
    void into(qx::HomeShellDeps& d) {
        for (int i = 0; i < 3; ++i)
            d.tabs[static_cast<std::size_t>(i)] = [this, i](HomeShell&) -> QWidget* {
                auto* page = new QWidget;
                auto* col = new QVBoxLayout(page);
                // A plain label takes no keyboard focus, so the first control is the button and
                // not the first widget on the page.
                col->addWidget(new QLabel(QStringLiteral("tab")));
                first[static_cast<std::size_t>(i)] = new QPushButton(QStringLiteral("first"));
                col->addWidget(first[static_cast<std::size_t>(i)]);
                col->addWidget(new QLineEdit);
                return page;
            };
    }
};

struct BarKeyCase {
    Qt::LayoutDirection direction;
    std::vector<int> keys;  // from the connect item
    int opens;              // the tab Enter then opens; -1: the browser
};

class BarKeys : public ShellFixture, public ::testing::WithParamInterface<BarKeyCase> {};

// The arrows move along the bar as it is drawn; Enter opens the item, and the keyboard lands on the
// opened tab's first control (on the tab shown already, Enter leaves the focus where it is).
TEST_P(BarKeys, ArrowsAlongTheBarThenEnterOpensAndFocusesTheTab) {
    const BarKeyCase c = GetParam();
    KeyTabs tabs;
    qx::HomeShellDeps d = deps(true);
    tabs.into(d);
    HomeShell shell(std::move(d));
    shell.setLayoutDirection(c.direction);
    shell.resize(420, 600);
    // The window has to be active, as QApplication::focusWidget() reports nothing otherwise.
    qx::test::showActive(&shell);
    shell.barItem(HomeShell::kConnect)->setFocus(Qt::TabFocusReason);
    for (int k : c.keys) qx::test::press(&shell, k);
    qx::test::press(&shell, Qt::Key_Return);
    // The browser item has no page to land on, so the case ends once the tab is seen unchanged.
    if (c.opens < 0) {
        EXPECT_EQ(browsers, 1);
        EXPECT_EQ(shell.currentTab(), HomeShell::kConnect);
        return;
    }
    EXPECT_EQ(shell.currentTab(), c.opens);
    // The tab shown already: nothing moves.
    QWidget* lands = c.opens == HomeShell::kConnect ? static_cast<QWidget*>(shell.barItem(HomeShell::kConnect))
                                                    : tabs.first[static_cast<std::size_t>(c.opens)];
    EXPECT_EQ(QApplication::focusWidget(), lands);
}

// The items run connect, servers, browser, account, so two steps forward reach the browser and
// three the account. Right to left the bar is mirrored and Left is the step forward. A step back
// from connect stays there; a bar that wrapped round would open the account tab instead.
INSTANTIATE_TEST_SUITE_P(
    Shell, BarKeys,
    ::testing::Values(BarKeyCase{Qt::LeftToRight, {Qt::Key_Right}, HomeShell::kServers},
                      BarKeyCase{Qt::LeftToRight, {Qt::Key_Right, Qt::Key_Right}, -1},
                      BarKeyCase{Qt::LeftToRight, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, HomeShell::kAccount},
                      BarKeyCase{Qt::LeftToRight, {Qt::Key_Right, Qt::Key_Left}, HomeShell::kConnect},
                      BarKeyCase{Qt::LeftToRight, {Qt::Key_Left}, HomeShell::kConnect},
                      BarKeyCase{Qt::RightToLeft, {Qt::Key_Left}, HomeShell::kServers},
                      BarKeyCase{Qt::RightToLeft, {Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}, HomeShell::kAccount},
                      BarKeyCase{Qt::RightToLeft, {Qt::Key_Right}, HomeShell::kConnect}));

// Switching from anywhere (a choice in the server list) puts the keyboard on the new tab too; the
// current tab again moves nothing.
TEST_F(ShellFixture, ASwitchFromCodeAlsoFocusesTheTabsFirstControl) {
    KeyTabs tabs;
    qx::HomeShellDeps d = deps(false);
    tabs.into(d);
    HomeShell shell(std::move(d));
    shell.resize(420, 600);
    qx::test::showActive(&shell);
    shell.selectTab(HomeShell::kServers);
    EXPECT_EQ(QApplication::focusWidget(), tabs.first[HomeShell::kServers]);
    shell.selectTab(HomeShell::kConnect);
    EXPECT_EQ(QApplication::focusWidget(), tabs.first[HomeShell::kConnect]);
    // Moves the focus off the page first, so that a switch to the current tab would be caught
    // pulling it back to the button.
    shell.barItem(HomeShell::kConnect)->setFocus(Qt::TabFocusReason);
    shell.selectTab(HomeShell::kConnect);
    EXPECT_EQ(QApplication::focusWidget(), shell.barItem(HomeShell::kConnect));
}

}  // namespace
