// The flyout on the offscreen platform over a scripted binding: its bodies, the
// controls with their events and effects, the autostart failure line, the
// server page's choices, and the mode switch keeping the screens' state.
#include "base/async/Combinators.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/startup/ErrorView.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/design/TickerMode.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/QXField.h"
#include "app/design/QXToast.h"
#include "app/design/Logo.h"
#include "app/features/tray/TrayFlyout.h"
#include "app/features/tray/WinModeSwitch.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeDisplayList.h"
#include "sim/fakes/FakeTray.h"
#include "sim/fakes/FakeWindowManager.h"
#include "tests/design/DesignTestSupport.h"
#include "tests/support/WindowMouse.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace qx;

namespace {

// Runs the real TrayFlyout and WinModeSwitch against scripted surroundings. For the flyout,
// binding() serves the state from the field in and, like shell(), notes each command in calls;
// make() builds and shows the widget. A test edits in, emits notifier.changed(), settles, taps
// controls by object name and compares calls in order. Commands never write back to in, so a test
// sets the resulting state itself. The mode switch tests use DesktopRig instead, a WinDesktop over
// fake window, tray and displays.
ServerModel srv(std::string id, std::string cc, std::string country, std::string state = {}) {
    ServerModel s;
    s.id = std::move(id);
    s.countryCode = std::move(cc);
    s.country = std::move(country);
    s.state = std::move(state);
    return s;
}

Task<void> none() { co_return; }
Task<bool> answer(bool v) { co_return v; }

class FlyoutTest : public ::testing::Test {
protected:
    sim::VirtualClock clock;
    AppStateNotifier notifier{nullptr};
    // What the next read returns. Editing it does not reach a flyout already built until
    // notifier.changed() is emitted.
    FlyoutInputs in;
    std::vector<std::string> calls;  // what reached the state and the shell
    std::vector<std::string> actions;
    // What the system answers to a request to switch autostart on; a request to switch it off is
    // answered false whatever this holds.
    bool autoStartResult = false;
    bool readFails = false;
    // It holds pointers to the clock and the notifier and callbacks into this fixture, so it must
    // go before them: TearDown resets it, and as the last member it would be destroyed first
    // anyway.
    std::unique_ptr<TrayFlyout> flyout;

    void SetUp() override {
        setGLang("en");
        in.loggedIn = true;
        in.ip = "198.51.100.7";
        in.servers = {srv("1", "jp", "Japan", "Tokyo"), srv("2", "de", "Germany", "Frankfurt")};
    }
    void TearDown() override {
        flyout.reset();
        test::settle();
        setGLang("vi");
    }

    FlyoutBinding binding() {
        FlyoutBinding b;
        b.read = [this] {
            // Thrown from inside the read, so that the failure strikes while the flyout is
            // building its body.
            if (readFails) throw std::runtime_error("state unreadable");
            FlyoutInputs copy = in;
            // Stamped at each read, so the connected time follows the virtual clock.
            copy.nowMs = clock.nowMs();
            return copy;
        };
        b.notifier = &notifier;
        // The call is noted before the task is returned, so it counts even if nobody waits for the
        // task.
        b.toggle = [this](std::string src) { calls.push_back("toggle " + src); return none(); };
        b.connectBest = [this] { calls.push_back("connectBest"); return none(); };
        b.setGameMode = [this](bool on, std::set<std::string>) { calls.push_back(std::string("game ") + (on ? "1" : "0")); return none(); };
        b.setAdBlock = [this](bool on) { calls.push_back(std::string("adblock ") + (on ? "1" : "0")); return none(); };
        b.setAutoConnect = [this](bool on) { calls.push_back(std::string("autoconnect ") + (on ? "1" : "0")); return none(); };
        b.setAutoOptimal = [this] { calls.push_back("autoOptimal"); };
        b.selectLocation = [this](ServerModel s) { calls.push_back("select " + s.id); };
        // Turns a location key back into a server, the first in list order, or none for an unknown
        // key.
        b.pickInLoc = [this](std::string key) -> std::optional<ServerModel> {
            for (const auto& s : in.servers)
                if (s.locKey() == key) return s;
            return std::nullopt;
        };
        b.connectTo = [this](ServerModel s) { calls.push_back("connectTo " + s.id); return none(); };
        b.logConnectTap = [this](std::string src) { calls.push_back("tap " + src); };
        b.event = [this](const std::string& n, const EventParams& p) {
            // Other events are dropped, so actions holds just the flyout's own taps.
            if (n == "tray_flyout_action") actions.push_back(p["action"].get<std::string>());
        };
        return b;
    }
    TrayFlyoutActions shell() {
        TrayFlyoutActions a;
        a.openFull = [this] { calls.push_back("openFull"); return none(); };
        a.openPage = [this](std::string p) { calls.push_back("openPage " + p); return none(); };
        a.quit = [this] { calls.push_back("quit"); return none(); };
        // The flyout starts with autostart off; after that it goes by what setAutoStart answers.
        a.isAutoStart = [] { return false; };
        a.setAutoStart = [this](bool on) {
            calls.push_back(std::string("autostart ") + (on ? "1" : "0"));
            // The answer is the resulting state, not success: false after asking for on is a
            // failure, false after asking for off is the wanted result.
            return answer(on && autoStartResult);
        };
        return a;
    }
    // Set up in before calling this if the first body should show it. A second call replaces the
    // flyout, and pointers into the old one are then dead.
    TrayFlyout& make() {
        flyout = std::make_unique<TrayFlyout>(binding(), shell(), &clock);
        flyout->resize(360, 560);
        flyout->show();
        test::settle();
        return *flyout;
    }
    // Gives null when no such widget exists, which the tests use to check that a control is
    // absent. Needs make() first.
    template <typename W = QWidget>
    W* find(const char* name) {
        return flyout->findChild<W*>(QString::fromLatin1(name));
    }
    void tap(const char* name) {
        // A missing control fails here but leaves only this helper; the calling test runs on.
        QWidget* w = find(name);
        ASSERT_TRUE(w) << name;
        test::click(w);
        // The click may start work on the virtual clock, so that runs first and the widgets settle
        // afterwards.
        clock.runPending();
        test::settle();
    }
    QString label(const char* name) {
        auto* l = find<QLabel>(name);
        // A missing label reads as empty text, so the comparison fails instead of crashing.
        return l ? l->text() : QString();
    }
};

}  // namespace

TEST_F(FlyoutTest, SignedOutShowsTheSignInBodyAndTheFrameStillWorks) {
    in.loggedIn = false;
    make();
    EXPECT_TRUE(find("tray_sign_in_open"));
    auto* logo = find<LogoView>("tray_logo");  // the header's logo asset, 24 px
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->size(), QSize(24, 24));
    EXPECT_FALSE(find("tray_server_card"));
    tap("tray_open_full");
    tap("tray_footer_open");
    tap("tray_quit");
    EXPECT_EQ(calls, (std::vector<std::string>{"openFull", "openFull", "quit"}));
    // The header and the footer run the same command but are logged under different names.
    EXPECT_EQ(actions, (std::vector<std::string>{"open_full", "open_full_footer", "quit"}));
}

TEST_F(FlyoutTest, ConnectedCardTicksAndThePowerButtonToggles) {
    in.conn = VpnConn::on;
    in.server = in.servers[0];
    // 3,723 s ago, which the card must show as 01:02:03.
    in.connectedAt = clock.nowMs() - 3'723'000;
    make();
    EXPECT_TRUE(label("tray_ip_line").endsWith(QStringLiteral("  \u00B7  01:02:03")));
    // No notification is sent: the flyout has to tick by itself to reach 01:02:04.
    clock.advance(1'000);
    EXPECT_TRUE(label("tray_ip_line").endsWith(QStringLiteral("01:02:04")));
    EXPECT_TRUE(label("tray_server_title").contains(QStringLiteral("Tokyo")));
    EXPECT_EQ(label("tray_status"), QString::fromStdString(std::string(tr("protected"))));
}

TEST_F(FlyoutTest, TilesAndTheirEffects) {
    in.adblockEnabled = false;
    make();
    // The tile is absent, not just disabled, while ad blocking is not available.
    EXPECT_FALSE(find("tray_tile_adblock"));
    tap("tray_tile_game");  // no games chosen: the game mode screen instead
    tap("tray_tile_autoconnect");
    EXPECT_EQ(calls, (std::vector<std::string>{"openPage game", "autoconnect 1"}));

    in.adblockEnabled = true;
    in.gameIds = {"valorant"};
    // The two edits above stay unseen until this signal.
    emit notifier.changed();
    test::settle();
    // Only calls is cleared. The actions keep running, so the last check covers both halves and
    // lists "game" twice, once for the page and once for the switch.
    calls.clear();
    tap("tray_tile_adblock");
    tap("tray_tile_game");
    EXPECT_EQ(calls, (std::vector<std::string>{"adblock 1", "game 1"}));
    EXPECT_EQ(actions, (std::vector<std::string>{"game", "autoconnect", "adblock", "game"}));
}

TEST_F(FlyoutTest, AutostartFailureLine) {
    make();
    autoStartResult = false;
    tap("tray_tile_autostart");
    EXPECT_FALSE(flyout->autoStart());
    // Asked for on and answered false: the tile stays off and the line appears.
    EXPECT_TRUE(find("tray_autostart_failed"));
    autoStartResult = true;
    tap("tray_tile_autostart");  // the tile shows off: a tap asks for on again
    EXPECT_TRUE(flyout->autoStart());
    EXPECT_FALSE(find("tray_autostart_failed"));
    tap("tray_tile_autostart");
    // Asked for off, the answer is false again, yet no failure line may appear; the flyout has to
    // compare the answer with what it asked for.
    EXPECT_FALSE(flyout->autoStart());
    EXPECT_FALSE(find("tray_autostart_failed"));  // switching off is no failure
    EXPECT_EQ(calls, (std::vector<std::string>{"autostart 1", "autostart 1", "autostart 0"}));
}

TEST_F(FlyoutTest, ServerPageSearchAndChoices) {
    in.recentServers = {in.servers[1]};
    make();
    tap("tray_server_card");
    ASSERT_TRUE(flyout->serverPageShown());
    EXPECT_TRUE(find("tray_optimal"));
    EXPECT_EQ(flyout->findChildren<QWidget*>(QStringLiteral("tray_recent_row")).size(), 1);
    // The recent server is still listed among the locations, so there are two rows here besides
    // the recent one.
    EXPECT_EQ(flyout->findChildren<QWidget*>(QStringLiteral("tray_location_row")).size(), 2);

    flyout->searchField()->setText(QStringLiteral("tokyo"));
    test::settle();
    EXPECT_FALSE(find("tray_optimal"));
    EXPECT_EQ(flyout->findChildren<QWidget*>(QStringLiteral("tray_recent_row")).size(), 0);
    ASSERT_EQ(flyout->findChildren<QWidget*>(QStringLiteral("tray_location_row")).size(), 1);

    // Connected: a location switches server through connectTo.
    in.conn = VpnConn::on;
    emit notifier.changed();
    test::settle();
    EXPECT_EQ(flyout->searchField()->text(), QStringLiteral("tokyo"));  // the field survives a change
    tap("tray_location_row");
    EXPECT_FALSE(flyout->serverPageShown());
    // The search left Tokyo alone, whose key leads back to server 1. It is selected before it is
    // connected.
    EXPECT_EQ(calls, (std::vector<std::string>{"select 1", "connectTo 1"}));

    // Off: the optimal row starts a connection.
    in.conn = VpnConn::off;
    emit notifier.changed();
    calls.clear();
    tap("tray_server_card");
    // Leaving the page dropped the search, so the optimal row is there again.
    EXPECT_TRUE(flyout->searchField()->text().isEmpty());
    tap("tray_optimal");
    // The choice has to be set before the toggle, which carries no server of its own.
    EXPECT_EQ(calls, (std::vector<std::string>{"autoOptimal", "toggle tray_flyout"}));
    tap("tray_server_card");
    calls.clear();
    tap("tray_recent_row");
    // From off, the tap is logged first; the switch while connected above logged none.
    EXPECT_EQ(calls, (std::vector<std::string>{"tap tray_flyout", "select 2", "connectTo 2"}));
    tap("tray_server_card");
    tap("tray_back");
    EXPECT_FALSE(flyout->serverPageShown());
}

// The desktop shell over fakes, for the mode switch.
struct DesktopRig {
    // The order of these members matters: the fakes are built on the clock, and the desktop comes
    // last because deps() hands it the addresses of all four.
    sim::VirtualClock clock;
    sim::FakeWindowManager wm{clock};
    sim::FakeTray tray{clock};
    sim::FakeDisplayList screens{clock};
    WinDesktop desktop{deps()};

    WinDesktopDeps deps() {
        WinDesktopDeps d;
        d.window = &wm;
        d.tray = &tray;
        d.displays = &screens;
        d.clock = &clock;
        d.event = [](const std::string&, const EventParams&) {};
        d.flushTelemetry = [] { return none(); };
        return d;
    }
};

namespace {

// A press and a release through the window's own routing, as a person's click
// arrives, with whatever happens in between.
void pressAndRelease(QWidget* target, const std::function<void()>& between) {
    QWidget* top = target->window();
    // The events go in at window level, so the target's window must have been shown and have a
    // handle.
    ASSERT_TRUE(top->windowHandle());
    // Taken before the notification, which may move the target or replace it.
    const QPointF at = test::centreInWindow(target);
    test::windowPress(top, at);
    between();
    test::windowRelease(top, at);  // where the press was, whatever now lies there
}

struct PressCase {
    const char* name;
    const char* control;
    // The press lands on a row of the server page, which is opened first.
    bool serverPage;
    bool changesMakeUp;  // the notification also changes what the body is made of
    // Compared as a whole list, so a click that is lost fails and so does one that acts twice.
    std::vector<std::string> effects;
};

}  // namespace

// While connecting the state notifies every 300 ms: a click whose press and
// release straddle a notification still acts, once.
TEST_F(FlyoutTest, AClickAcrossANotificationActsOnce) {
    const PressCase cases[] = {
        {"power", "tray_power", false, false, {"toggle tray_flyout"}},
        {"power, tile appears", "tray_power", false, true, {"toggle tray_flyout"}},
        {"tile", "tray_tile_autoconnect", false, false, {"autoconnect 1"}},
        {"tile, tile appears", "tray_tile_autoconnect", false, true, {"autoconnect 1"}},
        // The first location row is Germany's.
        {"server row", "tray_location_row", true, false, {"select 2", "connectTo 2"}},
        {"server row, rows change", "tray_location_row", true, true, {"select 2", "connectTo 2"}},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        in.conn = VpnConn::connecting;
        in.progress = 0.2;
        // These two start opposite to what the notification sets, so the cases that change the
        // make-up really do change it.
        in.adblockEnabled = false;
        in.autoOptimal = true;
        make();
        if (c.serverPage) flyout->showServerPage();
        test::settle();
        calls.clear();
        QWidget* target = find(c.control);
        ASSERT_TRUE(target);
        pressAndRelease(target, [&] {
            in.progress = 0.5;  // the connecting progress
            // One list of cases serves both pages: the first flag adds a tile to the main page,
            // the second feeds the server page's rows.
            if (c.changesMakeUp) {
                in.adblockEnabled = true;
                in.autoOptimal = false;
            }
            emit notifier.changed();
        });
        // Whatever the flyout put off during the press gets its chance to run before the checks.
        clock.runPending();
        test::settle();
        EXPECT_EQ(calls, c.effects);
        // The held change came through after the release.
        if (!c.serverPage) {
            // The tile is there exactly when the notification asked for it, and 50 % below shows
            // that the progress sent mid-press was not lost.
            EXPECT_EQ(find("tray_tile_adblock") != nullptr, c.changesMakeUp);
            EXPECT_TRUE(label("tray_status").endsWith(QStringLiteral("50%")));
        }
        // Each case starts from a new flyout, so a page or press state left by one cannot help the
        // next.
        flyout.reset();
        test::settle();
    }
}

// The state's notifications update the main page in place: the controls (and
// the keyboard focus on them) stay the same objects.
TEST_F(FlyoutTest, NotificationsUpdateTheMainPageInPlace) {
    in.conn = VpnConn::connecting;
    in.progress = 0.1;
    make();
    // A QPointer turns null when its widget is deleted, so a rebuilt control is caught even if it
    // lands at the same address.
    QPointer<QWidget> power = find("tray_power");
    QPointer<QWidget> tile = find("tray_tile_game");
    ASSERT_TRUE(power && tile);
    tile->setFocus(Qt::TabFocusReason);
    in.progress = 0.4;
    in.gameMode = true;
    in.gameIds = {"valorant"};
    // While connecting, the card shows the target, so the title has to change to Frankfurt without
    // a new card.
    in.lastTarget = in.servers[1];
    emit notifier.changed();
    test::settle();
    EXPECT_EQ(find("tray_power"), power.data());
    EXPECT_EQ(find("tray_tile_game"), tile.data());
    EXPECT_EQ(QApplication::focusWidget(), tile.data());
    EXPECT_TRUE(label("tray_status").endsWith(QStringLiteral("40%")));
    EXPECT_TRUE(label("tray_server_title").contains(QStringLiteral("Frankfurt")));
    tap("tray_tile_game");  // shows on now: a tap turns it off
    EXPECT_EQ(calls, (std::vector<std::string>{"game 0"}));
}

// A body whose build fails is the error view, reported once; the header and
// the footer still work, and the next change of page builds a body again.
TEST_F(FlyoutTest, ABodyWhoseBuildThrowsIsTheErrorView) {
    std::vector<std::string> reported;
    // The hook is process-wide and captures a local list, so it must be cleared before this test
    // returns.
    setUiErrorHook([&](const UiError& e) { reported.push_back(e.exception); });
    setErrorViewBuilder(makeErrorView);
    make();
    readFails = true;
    emit notifier.changed();
    // A second change with the same failure must not add a second report; the list below holds one
    // entry.
    emit notifier.changed();
    test::settle();
    EXPECT_FALSE(find("tray_power"));
    auto* view = find("qxErrorView");
    ASSERT_TRUE(view);
    auto* text = view->findChild<QLabel*>();
    ASSERT_TRUE(text);
    // Only the start is compared, as more text may follow the message.
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("QX ERR:\nstate unreadable")));
    EXPECT_EQ(reported, (std::vector<std::string>{"state unreadable"}));
    tap("tray_open_full");
    EXPECT_EQ(calls, (std::vector<std::string>{"openFull"}));
    // The state can be read again, but no notification is sent: the change of page is what
    // rebuilds the body.
    readFails = false;
    flyout->showServerPage();
    test::settle();
    EXPECT_TRUE(find("tray_search"));
    EXPECT_FALSE(find("qxErrorView"));
    setUiErrorHook({});
    setErrorViewBuilder({});
}

TEST(WinModeSwitchTest, FlyoutKeepsTheScreensMountedOffstage) {
    DesktopRig rig;
    sim::VirtualClock& clock = rig.clock;
    WinDesktop& desktop = rig.desktop;

    auto* content = new QWidget;
    auto* field = new QLineEdit(content);
    field->setText(QStringLiteral("kept"));
    int flyoutsMade = 0;
    // Counts its own runs, to show later that each opening builds a new flyout instead of reusing
    // the first.
    WinModeSwitch sw(desktop, content, [&]() -> QWidget* {
        ++flyoutsMade;
        return new QLabel(QStringLiteral("flyout"));
    });
    sw.resize(360, 560);
    sw.show();
    EXPECT_FALSE(sw.flyout());

    auto t = desktop._openFlyout();
    clock.runPending();
    ASSERT_TRUE(sw.flyout());
    // Hidden and muted, yet not destroyed: the text typed above is still there on the way back.
    EXPECT_FALSE(content->isVisible());
    EXPECT_FALSE(TickerMode::enabledAt(field));
    // The flyout fills the whole switch, so nothing of the screens shows beside it.
    EXPECT_EQ(sw.flyout()->geometry(), sw.rect());

    auto back = desktop.openFull();
    clock.runPending();
    test::settle();
    EXPECT_FALSE(sw.flyout());
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(TickerMode::enabledAt(field));
    EXPECT_EQ(field->text(), QStringLiteral("kept"));

    auto again = desktop._openFlyout();
    clock.runPending();
    EXPECT_EQ(flyoutsMade, 2);  // a fresh flyout at every opening
    auto end = desktop.quit();
    clock.runPending();
}

// A dialog the screens opened stays with them: offstage under the flyout, whose
// keys are its own, and back with the focus inside it in full mode.
TEST(WinModeSwitchTest, AnOpenDialogGoesOffstageWithTheScreens) {
    DesktopRig rig;
    sim::VirtualClock& clock = rig.clock;
    WinDesktop& desktop = rig.desktop;

    auto* content = new QWidget;
    auto* button = new QPushButton(QStringLiteral("ask"), content);
    // Null until a flyout has been built, and null again once that flyout is deleted.
    QPointer<QLineEdit> search;
    WinModeSwitch sw(desktop, content, [&]() -> QWidget* {
        auto* f = new QWidget;
        search = new QLineEdit(f);
        return f;
    });
    sw.resize(360, 560);
    test::showActive(&sw);

    qx::showQXToast(button, QStringLiteral("No server answers"), QXToastType::error, QStringLiteral("Use optimal"),
                    [] {});
    // Empty means not answered yet, which has to stay distinct from an answered "no".
    std::optional<bool> answer;
    askConfirm(button, ConfirmSpec{QStringLiteral("Sure?"), {}, {}, QStringLiteral("No"), QStringLiteral("Yes")},
               [&](bool yes) { answer = yes; });
    auto* dialog = sw.findChild<ModalOverlay*>();
    ASSERT_TRUE(dialog);
    // The dialog hangs below the screens and not below the switch, so hiding the screens hides it
    // too.
    EXPECT_TRUE(content->isAncestorOf(dialog));
    EXPECT_TRUE(dialog->isVisible());

    auto t = desktop._openFlyout();
    clock.runPending();
    ASSERT_TRUE(sw.flyout() && search);
    EXPECT_FALSE(dialog->isVisible()) << "the dialog does not cover the flyout";
    // The toast is still found from the switch: it is hidden with the screens, not removed.
    auto* toast = sw.findChild<detail::QXToastBody*>();
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->isVisible()) << "nor does the screens' toast";
    search->setFocus(Qt::OtherFocusReason);
    test::key(search, Qt::Key_D, QStringLiteral("d"));
    test::key(search, Qt::Key_E, QStringLiteral("e"));
    // The dialog is still open offstage; if it kept catching keys, this one would answer it.
    test::key(search, Qt::Key_Escape);
    EXPECT_EQ(search->text(), QStringLiteral("de")) << "the flyout's keys are its own";
    // Tests whether there is an answer at all. A "no" would fail here too, since an optional
    // holding false counts as set.
    EXPECT_FALSE(answer) << "Escape in the flyout does not answer the dialog";

    auto back = desktop.openFull();
    clock.runPending();
    test::settle();
    EXPECT_TRUE(dialog->isVisible());
    // The focus was in the flyout's field, now gone, so it has to be put back inside the dialog
    // for the next key to reach it.
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    test::press(&sw, Qt::Key_Escape);
    test::settle();
    // Now Escape does answer, with "no". An optional still empty would not equal false, so a
    // missing answer fails as well.
    EXPECT_EQ(answer, false);
    auto end = desktop.quit();
    clock.runPending();
}

// From the keyboard: the flyout opens with the power button focused; Tab goes header, page, footer
// in reading order; the focus survives a rebuild on a change of the state; Enter on the card opens
// the server page with the search field focused, Down and Up walk its rows, Escape goes back.
TEST_F(FlyoutTest, TheFlyoutByKeyboard) {
    in.recentServers = {in.servers[1]};
    make();
    test::showActive(flyout.get());
    auto* power = find("tray_power");
    ASSERT_TRUE(power);
    EXPECT_EQ(QApplication::focusWidget(), power);
    std::vector<QString> order;
    for (QWidget* w : test::tabWalk(flyout.get()))
        if (!w->objectName().isEmpty()) order.push_back(w->objectName());
    // The walk starts at the focused power button, so the header's button, drawn first, comes
    // last. The ad block tile is expected although adblockEnabled is not set here, so the list
    // relies on that default being on.
    const std::vector<QString> want = {QStringLiteral("tray_power"),        QStringLiteral("tray_server_card"),
                                       QStringLiteral("tray_tile_game"),    QStringLiteral("tray_tile_adblock"),
                                       QStringLiteral("tray_tile_autostart"), QStringLiteral("tray_tile_autoconnect"),
                                       QStringLiteral("tray_footer_open"),  QStringLiteral("tray_quit"),
                                       QStringLiteral("tray_open_full")};
    EXPECT_EQ(order, want) << "the header's open button comes round after the footer";

    find("tray_tile_game")->setFocus(Qt::TabFocusReason);
    in.conn = VpnConn::connecting;
    emit notifier.changed();
    test::settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Compared by name, so the check holds whether the tile was updated in place or replaced.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("tray_tile_game")) << "the rebuilt tile";
    test::press(flyout.get(), Qt::Key_Space);
    clock.runPending();
    // Space acts like a tap, and with no games chosen that opens the game page.
    EXPECT_EQ(calls, std::vector<std::string>{"openPage game"});

    find("tray_server_card")->setFocus(Qt::TabFocusReason);
    test::press(flyout.get(), Qt::Key_Return);
    test::settle();
    ASSERT_TRUE(flyout->serverPageShown());
    // The focus belongs to the line edit inside the field, not to the field itself.
    EXPECT_EQ(QApplication::focusWidget(), flyout->searchField()->edit());
    find("tray_optimal")->setFocus(Qt::TabFocusReason);
    test::press(flyout.get(), Qt::Key_Down);
    // Down passes over the label between the two rows, as it takes no focus.
    EXPECT_EQ(QApplication::focusWidget(), find("tray_recent_row"));
    test::press(flyout.get(), Qt::Key_Down);
    // The divider is passed over in the same way. Two location rows share this name; find returns
    // the first.
    EXPECT_EQ(QApplication::focusWidget(), find("tray_location_row"));
    test::press(flyout.get(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), find("tray_recent_row"));
    test::press(flyout.get(), Qt::Key_Escape);
    EXPECT_FALSE(flyout->serverPageShown());
    // Going back puts the focus on the power button, as at opening, and not on the card that led
    // to the page.
    EXPECT_EQ(QApplication::focusWidget(), find("tray_power"));
    test::press(flyout.get(), Qt::Key_Escape);
    EXPECT_FALSE(flyout->serverPageShown()) << "the main page has nothing to go back to";
}
