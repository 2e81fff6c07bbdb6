// The road by keyboard alone, in the program's boot view on real parts (the
// simulator as a child process, the program's own wiring of the screens),
// offscreen: Tab through the login screen in reading order and sign in without
// an account with Space; the focus is on the power button; Tab through the home
// screen; the arrow keys along the bottom tabs and Enter on each, the focus on
// each tab's first control; Up and Down on the server rows, Enter opens a
// country and Escape closes it; a page opened from the account tab and left
// with Escape (the focus back on the row that opened it); the browser opened
// from the bar and closed with Escape.
#include "DesignTestSupport.h"
#include "RingsShown.h"
#include "E2eRig.h"
#include "RigBootApp.h"

#include "app/core/desktop/WinDesktop.h"
#include "app/core/i18n/Languages.h"
#include "app/core/tv/FirstControl.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/FocusMemory.h"
#include "app/design/LazyList.h"
#include "app/design/Navigator.h"
#include "app/design/PowerButton.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/Tappable.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/AccountScreen.h"
#include "app/features/account/LanguageScreen.h"
#include "app/features/auth/LoginScreen.h"
#include "app/features/home/ConnectParts.h"
#include "app/features/home/ConnectScreen.h"
#include "app/features/servers/ServersScreen.h"
#include "app/features/shell/HomeShell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>

#include <algorithm>

namespace {

using qx::FirstScreen;
using qx::HomeShell;
using qx::ServersViewState;
using qx::e2e::E2eRig;
using qx::e2e::waitUntil;
using qx::test::press;
using qx::test::tabWalk;

constexpr int kStepMs = 10'000;  // a bound, not an expectation: each step waits on what it needs


// The widgets of want in the order Tab visits them (others between them left out).
std::vector<QWidget*> visitedOf(const std::vector<QWidget*>& walk, const std::vector<QWidget*>& want) {
    std::vector<QWidget*> out;
    for (QWidget* w : walk)
        if (std::find(want.begin(), want.end(), w) != want.end()) out.push_back(w);
    return out;
}

class KeyboardE2e : public ::testing::Test {
protected:
    void SetUp() override { qx::setGLang("en"); }
    void TearDown() override {
        app.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rig.shutDown();
        qx::setGLang("vi");
    }
    void startToLogin() {
        ASSERT_TRUE(rig.start({QStringLiteral("--seed"), QStringLiteral("23")})) << rig.error;
        qx::AppDeps deps;
        ASSERT_TRUE(rig.prepare("wireguard", &deps)) << rig.error;
        app = qx::e2e::showBootApp(deps, desktop);
        qx::test::showActive(app.get());
        ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::login; }, kStepMs));
        rig.state = app->controller().session()->appState();  // the rig shuts it down at the end
        login = qobject_cast<qx::LoginScreen*>(app->page());
        ASSERT_NE(login, nullptr);
        ASSERT_TRUE(waitUntil([&] { return login->anonButton()->isVisible(); }, kStepMs));
    }
    HomeShell* shell() const { return qobject_cast<HomeShell*>(app->page()); }
    // The window's focus: where the keyboard goes while the window is active (signing in
    // shows the window again, which may take the activation away offscreen).
    QWidget* focused() const { return app->window()->focusWidget(); }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        if (!app->isActiveWindow()) qx::test::showActive(app.get());
        press(app.get(), k, mods);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    E2eRig rig;
    qx::WinDesktop desktop;
    std::unique_ptr<qx::BootApp> app;
    qx::LoginScreen* login = nullptr;
};

TEST_F(KeyboardE2e, TheRoadFromSignInThroughEveryTabByKeyboard) {
    ASSERT_NO_FATAL_FAILURE(startToLogin());

    // Login: the focus starts on the first control; Tab follows the page top to bottom.
    EXPECT_EQ(focused(), login->qrButton()) << "the page's first control";
    const std::vector<QWidget*> loginControls = {login->qrButton(), login->emailField()->edit(), login->primaryButton(),
                                                 login->anonButton()};
    const std::vector<QWidget*> walk = tabWalk(app.get());  // the window is active here
    EXPECT_EQ(visitedOf(walk, loginControls), loginControls);
    for (QWidget* w : walk) EXPECT_TRUE(login->isAncestorOf(w) && w->isVisible()) << w->metaObject()->className();
    const auto anonAt = std::find(walk.begin(), walk.end(), login->anonButton());
    ASSERT_NE(anonAt, walk.end());
    EXPECT_GE(walk.end() - anonAt, 3) << "the two legal links come after the buttons";
    // Shift+Tab goes the other way.
    login->anonButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(focused(), login->anonButton());
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), login->anonButton());
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::home; }, kStepMs)) << "signed in by Space";

    // Home: the power button has the focus, with its ring.
    HomeShell* home = shell();
    ASSERT_NE(home, nullptr);
    auto* connect = qobject_cast<qx::ConnectScreen*>(home->tab(HomeShell::kConnect));
    ASSERT_NE(connect, nullptr);
    ASSERT_EQ(focused(), connect->powerButton());
    qx::test::showActive(app.get());  // the ring shows while the window is active
    EXPECT_TRUE(connect->powerButton()->showsFocusRing()) << "the keyboard signed in: the ring follows it";

    // Tab: power, the server pill (the pill, then the refresh button inside it), then the bar in its order.
    const std::vector<QWidget*> homeControls = {connect->powerButton(), connect->pill()->body(),
                                                connect->pill()->refreshButton(), home->barItem(HomeShell::kConnect),
                                                home->barItem(HomeShell::kServers), home->launcher(),
                                                home->barItem(HomeShell::kAccount)};
    qx::test::showActive(app.get());
    const std::vector<QWidget*> homeWalk = tabWalk(app.get());
    EXPECT_EQ(visitedOf(homeWalk, homeControls), homeControls);
    for (QWidget* w : homeWalk) EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();

    // The bar: Right and Left move along it; Enter opens the tab and the focus goes onto its page.
    home->barItem(HomeShell::kConnect)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), home->barItem(HomeShell::kServers));
    EXPECT_EQ(home->currentTab(), HomeShell::kConnect) << "moving along the bar opens nothing";
    key(Qt::Key_Return);
    ASSERT_EQ(home->currentTab(), HomeShell::kServers);
    auto* servers = qobject_cast<qx::ServersScreen*>(home->tab(HomeShell::kServers));
    ASSERT_NE(servers, nullptr);
    EXPECT_EQ(focused(), qx::firstControl(servers));
    EXPECT_EQ(focused(), servers->tabButton(ServersViewState::kOptimal));

    home->barItem(HomeShell::kServers)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), home->launcher());
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), home->barItem(HomeShell::kAccount));
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), home->barItem(HomeShell::kAccount)) << "the end of the bar";
    key(Qt::Key_Space);
    ASSERT_EQ(home->currentTab(), HomeShell::kAccount);
    auto* account = qobject_cast<qx::AccountScreen*>(home->tab(HomeShell::kAccount));
    ASSERT_NE(account, nullptr);
    QWidget* accountFirst = qx::firstControl(account);
    ASSERT_NE(accountFirst, nullptr);
    EXPECT_EQ(focused(), accountFirst);

    // A page from the account tab: its first control has the focus; Escape goes back to the tab.
    qx::Navigator* nav = qx::Navigator::of(home);
    ASSERT_NE(nav, nullptr);
    const int depth = nav->depth();
    for (int i = 0; i < 40 && !(focused() && account->languageRow()->isAncestorOf(focused())); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(focused() && account->languageRow()->isAncestorOf(focused())) << "Tab reaches the language row";
    key(Qt::Key_Return);
    ASSERT_EQ(nav->depth(), depth + 1);
    QWidget* page = nav->top();
    ASSERT_NE(focused(), nullptr);
    EXPECT_TRUE(page->isAncestorOf(focused()));
    EXPECT_EQ(focused(), qx::firstControl(page));
    key(Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), depth);
    // Back on the row that opened the page (the tab may rebuild its rows meanwhile: the row
    // made anew, or the one in its place), shown inside the window.
    EXPECT_TRUE(waitUntil([&] { return focused() && account->languageRow()->isAncestorOf(focused()); }, kStepMs))
        << "back on the language row";
    if (QWidget* f = focused())
        for (QWidget* p = f->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                const QRect shown(f->mapTo(area->viewport(), QPoint(0, 0)), f->size());
                EXPECT_TRUE(area->viewport()->rect().contains(shown)) << "scrolled into view";
            }

    // Back to the connect tab with Left from the account item.
    home->barItem(HomeShell::kAccount)->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i) key(Qt::Key_Left);
    EXPECT_EQ(focused(), home->barItem(HomeShell::kConnect));
    key(Qt::Key_Enter);
    EXPECT_EQ(home->currentTab(), HomeShell::kConnect);
    EXPECT_EQ(focused(), connect->powerButton());
}

TEST_F(KeyboardE2e, ServerRowsByArrowsEnterOpensACountryEscapeClosesIt) {
    ASSERT_NO_FATAL_FAILURE(startToLogin());
    login->anonButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::home; }, kStepMs));
    HomeShell* home = shell();
    ASSERT_NE(home, nullptr);
    auto* servers = qobject_cast<qx::ServersScreen*>(home->tab(HomeShell::kServers));
    ASSERT_NE(servers, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !rig.state->servers().empty() && !rig.state->loadingServers(); }, kStepMs));

    home->barItem(HomeShell::kServers)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_EQ(focused(), servers->tabButton(ServersViewState::kOptimal));
    key(Qt::Key_Right);
    ASSERT_EQ(focused(), servers->tabButton(ServersViewState::kAll));
    key(Qt::Key_Return);
    ASSERT_EQ(servers->view().content, qx::ServersContent::countries);
    ASSERT_TRUE(waitUntil([&] { return servers->list()->count() > 1 && servers->list()->rowWidget(1); }, kStepMs));

    // Tab reaches the first country row; Down and Up go from row to row.
    QWidget* first = servers->list()->rowWidget(0);
    for (int i = 0; i < 6 && focused() != first; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(focused(), first);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), servers->list()->rowWidget(1));
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), first);
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), first) << "nothing above the first row";

    // Enter opens the country: the keyboard lands on its back arrow; Escape closes it again.
    key(Qt::Key_Return);
    ASSERT_TRUE(servers->viewState().openCountry.has_value());
    ASSERT_NE(servers->backButton(), nullptr);
    EXPECT_EQ(focused(), servers->backButton());
    key(Qt::Key_Escape);
    EXPECT_FALSE(servers->viewState().openCountry.has_value());
    ASSERT_NE(focused(), nullptr);
    EXPECT_TRUE(servers->isAncestorOf(focused())) << "the keyboard stays on the list's page";
    EXPECT_EQ(home->currentTab(), HomeShell::kServers) << "Escape on the tab leaves the shell alone";
}

// Signed in by keyboard, then only the mouse: no ring anywhere, also after a page
// of the account tab is left by its back arrow (Qt hands the focus on "as by
// Tab" off a page that closes), and the focus is back on the row that opened it.
TEST_F(KeyboardE2e, AfterAKeyboardSignInTheMouseShowsNoRing) {
    ASSERT_NO_FATAL_FAILURE(startToLogin());
    for (int i = 0; i < 12 && focused() != login->anonButton(); ++i) key(Qt::Key_Tab);
    ASSERT_EQ(focused(), login->anonButton());
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::home; }, kStepMs));
    HomeShell* home = shell();
    ASSERT_NE(home, nullptr);
    qx::test::showActive(app.get());
    EXPECT_EQ(qx::test::ringsShown(app.get()), "qx::PowerButton") << "the keys signed in";

    auto settle = [] { for (int i = 0; i < 5; ++i) QApplication::processEvents(); };
    qx::test::click(home->tab(HomeShell::kConnect), QPointF(4, 4));  // the page around the power button
    qx::test::click(home->barItem(HomeShell::kAccount));
    settle();
    ASSERT_EQ(home->currentTab(), HomeShell::kAccount);
    EXPECT_EQ(qx::test::ringsShown(app.get()), "");

    auto* account = qobject_cast<qx::AccountScreen*>(home->tab(HomeShell::kAccount));
    ASSERT_NE(account, nullptr);
    qx::Navigator* nav = qx::Navigator::of(home);
    const int depth = nav->depth();
    auto* row = account->languageRow()->findChild<qx::Tappable*>();
    ASSERT_NE(row, nullptr);
    qx::revealWidget(row);  // as the wheel would
    qx::test::click(row);
    ASSERT_EQ(nav->depth(), depth + 1);
    auto* header = nav->top()->findChild<qx::PageHeader*>();
    ASSERT_NE(header, nullptr);
    qx::test::click(header->backButton());
    settle();
    ASSERT_EQ(nav->depth(), depth);
    EXPECT_EQ(qx::test::ringsShown(app.get()), "");
    EXPECT_EQ(focused(), row) << "back on the row that opened the page";

    // Arabic chosen by a click: the page closes by itself, the window turned right to left.
    qx::test::click(row);
    auto* languages = qobject_cast<qx::LanguageScreen*>(nav->top());
    ASSERT_NE(languages, nullptr);
    auto* arabic = languages->row(18)->findChild<qx::Tappable*>();
    qx::revealWidget(arabic);
    qx::test::click(arabic);
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == depth; }, kStepMs));
    settle();
    EXPECT_EQ(home->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(qx::test::ringsShown(app.get()), "");
    EXPECT_EQ(focused(), row) << "back on the language row";
}

}  // namespace
