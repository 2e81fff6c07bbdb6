// The desktop shell over recording fakes in virtual time: the mode changes and
// their tickets, what clicks, blur, focus and close do while a change runs, the
// 10 s bound with its fall-back, the frame coming back, the quit order, the tray
// menu with its clicks and rebuilds, the autostart switch and the icon's upkeep.
#include "app/core/desktop/WinDesktop.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeDisplayList.h"
#include "sim/fakes/FakeTray.h"
#include "sim/fakes/FakeWindowManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace qx;

namespace {

// An autostart switch held in memory. With canCreate false, enable() reports failure and leaves
// enabled as it was, so a later isEnabled() reads back the old state.
struct FakeAutostart final : AutostartControl {
    bool enabled = false;
    bool canCreate = true;
    DiCuRun migration = DiCuRun::khong;
    Task<bool> isEnabled() override { co_return enabled; }
    Task<bool> enable() override {
        if (canCreate) enabled = true;
        co_return canCreate;
    }
    Task<bool> disable() override {
        enabled = false;
        co_return true;
    }
    // Only xoaCuVaBat turns the switch on, so a read after that migration finds it enabled. The
    // other results leave the state alone.
    Task<DiCuRun> migrateLegacyRun() override {
        if (migration == DiCuRun::xoaCuVaBat) enabled = true;
        co_return migration;
    }
};

struct Event {
    std::string name;
    EventParams params;
};

// Builds a WinDesktop over the fakes and one virtual clock. A test drives it by notifying the tray
// or window signals or by running a task, moves the clock by hand, then reads the fakes' call
// logs, the events and the desktop's own state.
class WinDesktopTest : public ::testing::Test {
protected:
    // Declared first because the fakes take it in their constructors; members are destroyed in
    // reverse order, so it also outlives them.
    sim::VirtualClock clock;
    sim::FakeWindowManager wm{clock};
    sim::FakeTray tray{clock};
    sim::FakeDisplayList screens{clock};
    // Points into the object that WinDesktop owns. It is null until makeAutostart has run and must
    // not be used once that desktop is replaced.
    FakeAutostart* autostart = nullptr;
    // The trayIconExists hook reads this at each call, so a test can make the icon vanish midway.
    bool iconThere = true;
    std::vector<Event> events;
    std::vector<std::string> order;
    // Declared last so that it is destroyed before the clock, fakes and logs that its dependencies
    // point to.
    std::unique_ptr<WinDesktop> d;

    // Some tests call this again after TearDown() for a fresh desktop. The fakes, events and order
    // are not rebuilt, so what they hold carries over.
    void SetUp() override {
        setGLang("en");
        WinDesktopDeps deps;
        deps.window = &wm;
        deps.tray = &tray;
        deps.displays = &screens;
        deps.clock = &clock;
        deps.iconPath = "/icons/tray_icon.ico";
        deps.trayIconExists = [this] { return iconThere; };
        deps.makeAutostart = [this] {
            auto a = std::make_unique<FakeAutostart>();
            autostart = a.get();
            return std::unique_ptr<AutostartControl>(std::move(a));
        };
        deps.event = [this](const std::string& n, const EventParams& p) { events.push_back({n, p}); };
        deps.flushTelemetry = [this]() -> Task<void> { return note(&order, "flush"); };
        d = std::make_unique<WinDesktop>(std::move(deps));
    }
    void TearDown() override {
        // Ends the icon's loops before the clock goes.
        if (!d->quitting()) run(d->quit());
        // The same 130 s in which the icon tests let the whole re-add schedule run out, so timers
        // still waiting come due while the clock exists.
        clock.advance(130'000);
        // The language is global state that outlasts the fixture, and SetUp() changed it.
        setGLang("vi");
    }

    // A hook lambda can simply return this task. The text is taken by value and lives in the
    // coroutine's frame, while the log is only pointed to and must outlive the task.
    static Task<void> note(std::vector<std::string>* log, std::string what) {
        log->push_back(std::move(what));
        co_return;
    }
    // Drives a task to its end in virtual time. An exception counts as finishing and is dropped,
    // so a test has to check the effects. The default of 30 s leaves room for the 10 s bound on a
    // mode change.
    template <typename T>
    void run(Task<T> t, std::int64_t maxMs = 30'000) {
        bool done = false;
        // Captures nothing: the task and the flag come in as parameters, so the coroutine does not
        // depend on the lambda object staying alive.
        auto drive = [](Task<T> task, bool& flag) -> Task<void> {
            try {
                co_await task;
            } catch (...) {
            }
            flag = true;
        };
        // Held in a local so that the coroutine stays alive while the clock advances.
        auto driver = drive(std::move(t), done);
        clock.advanceUntil([&] { return done; }, maxMs);
        EXPECT_TRUE(done);
    }
    // Clears the logs after init, so the counts in a test cover only what follows. The state init
    // left in the desktop stays.
    void start(bool autostartFlag = false) {
        run(d->init(autostartFlag));
        wm.clearCalls();
        tray.clearCalls();
    }
    // Takes no virtual time, so the gaps between clicks are exactly what the test advances.
    void click() {
        tray.leftClicked.notify();
        clock.runPending();
    }
    int eventCount(const std::string& name) const {
        return int(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.name == name; }));
    }
};

// The right edge is at 1552 + 360 = 1912 and the bottom at 472 + 560 = 1032.
const Rect kFlyout{1552, 472, 360, 560};  // beside the fake tray icon, bottom right

}  // namespace

TEST_F(WinDesktopTest, InitSetsUpTheWindowTrayAndMenu) {
    run(d->init(false));
    // The whole list is compared, so an extra call fails too. Init makes no show call here.
    EXPECT_EQ(wm.methods(), (std::vector<std::string>{"ensureInitialized", "waitUntilReadyToShow", "setPreventClose"}));
    EXPECT_TRUE(wm.preventClose);
    EXPECT_EQ(tray.icon, "/icons/tray_icon.ico");
    // The icon's size and place go to the tray with the file.
    EXPECT_EQ(tray.look, (TrayIconLook{18, TrayIconLook::Placement::left}));
    EXPECT_EQ(tray.toolTip, "Quorvex");
    // Later tests rely on these positions: 0 is connect or disconnect, 2 carries the autostart
    // tick and 3 the auto-connect tick.
    ASSERT_EQ(tray.menu.size(), 7u);
    EXPECT_EQ(tray.menu[0].key, "connect");  // hooks not set yet
    EXPECT_FALSE(tray.menu[3].checked);
    EXPECT_TRUE(d->ready());
    EXPECT_EQ(d->mode(), WinWindowMode::full);
}

TEST_F(WinDesktopTest, AutostartStartsHiddenAndTheFlyoutFromHiddenComesBackAsA1280x720CentredWindow) {
    start(true);
    EXPECT_EQ(d->mode(), WinWindowMode::hidden);
    EXPECT_EQ(wm.count("show"), 0);
    click();
    EXPECT_EQ(d->mode(), WinWindowMode::flyout);
    EXPECT_EQ(wm.rect, kFlyout);
    EXPECT_TRUE(wm.frameless && wm.skipTaskbar && wm.alwaysOnTop && wm.visible && wm.focusedNow);
    // There was no visible window whose bounds could be kept, which is why opening the full window
    // falls back to the default size.
    EXPECT_FALSE(d->savedBounds());
    EXPECT_EQ(eventCount("tray_flyout_open"), 1);

    run(d->openFull());
    EXPECT_EQ(d->mode(), WinWindowMode::full);
    // Centred at 320 + 640 = 960 and 180 + 360 = 540, the middle of a 1920x1080 screen.
    EXPECT_EQ(wm.rect, (Rect{320, 180, 1280, 720}));
    EXPECT_FALSE(wm.skipTaskbar || wm.alwaysOnTop);
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Normal);
    EXPECT_FALSE(d->flyoutState().flyoutChrome);
}

TEST_F(WinDesktopTest, FullToFlyoutToHiddenToFullRestoresTheSavedBounds) {
    start();
    // Init does not show the window, so the test marks it visible itself; the flyout then has
    // bounds worth saving.
    wm.visible = true;
    wm.rect = {50, 60, 1000, 700};
    click();
    EXPECT_EQ(d->savedBounds(), (Rect{50, 60, 1000, 700}));
    EXPECT_EQ(wm.rect, kFlyout);
    // Past the first 500 ms of an open flyout, in which a tray click is ignored.
    clock.advance(600);
    click();  // 600 ms after opening: hides
    EXPECT_EQ(d->mode(), WinWindowMode::hidden);
    EXPECT_FALSE(wm.visible);
    // The frame came back while invisible.
    EXPECT_EQ(wm.rect, (Rect{50, 60, 1000, 700}));
    EXPECT_FALSE(d->flyoutState().flyoutChrome);
    run(d->openFull());
    EXPECT_EQ(wm.rect, (Rect{50, 60, 1000, 700}));
    EXPECT_TRUE(wm.visible);
}

TEST_F(WinDesktopTest, ClicksAndWindowEventsDuringAPendingCallDoNothing) {
    start(true);
    // The show call now waits for release(), which keeps the change in flight while the signals
    // arrive.
    wm.holdOn("show");
    auto pending = d->openFull();
    clock.runPending();
    EXPECT_EQ(d->flyoutState().inFlight, 1);
    const auto before = wm.calls().size();
    // Goes beyond the 300, 400 and 500 ms limits, so only the running change can explain why
    // nothing happens. The 2 s in total stay under the 10 s bound that would end the change.
    clock.advance(1'000);
    tray.leftClicked.notify();
    wm.blurred.notify();
    wm.focused.notify();
    wm.closeRequested.notify();
    clock.advance(1'000);
    // Counting every window call also catches a query such as isPreventClose. The unchanged
    // generation below shows that no new ticket was taken.
    EXPECT_EQ(wm.calls().size(), before);
    EXPECT_EQ(d->mode(), WinWindowMode::full);
    EXPECT_EQ(d->flyoutState().generation, 1);
    wm.release("show");
    clock.runPending();
    EXPECT_TRUE(pending.isReady());
    EXPECT_EQ(d->flyoutState().inFlight, 0);
}

// The flyout chain holds the older ticket and is stopped at its first window call while openFull()
// runs to the end. Once released, it has to notice that its ticket is stale before it touches the
// frame or stores the bounds.
TEST_F(WinDesktopTest, ANewerChangeStopsTheOlderChain) {
    start();
    wm.visible = true;
    wm.holdOn("getBounds");
    click();  // the flyout waits for the window's bounds
    run(d->openFull());
    EXPECT_EQ(d->mode(), WinWindowMode::full);
    wm.release("getBounds");
    clock.runPending();
    EXPECT_EQ(wm.count("setAsFrameless"), 0);
    EXPECT_FALSE(d->savedBounds());
    EXPECT_EQ(d->mode(), WinWindowMode::full);
    // The stopped chain gives back its in-flight count as well; otherwise later clicks would be
    // ignored as if a change were still running.
    EXPECT_EQ(d->flyoutState().inFlight, 0);
}

// The bound counts from the click: at 9,999 ms the mode is still flyout, and one more millisecond
// triggers the fall-back. The show call comes after setBounds, so nothing is visible before that,
// and the open event is not sent for an opening that did not complete.
TEST_F(WinDesktopTest, AHungCallWhileOpeningFallsBackToTheFullWindowAfter10s) {
    start();
    wm.hangOn("setBounds");
    click();
    clock.advance(9'999);
    EXPECT_EQ(d->mode(), WinWindowMode::flyout);
    EXPECT_EQ(wm.count("show"), 0);
    clock.advance(1);
    EXPECT_EQ(d->mode(), WinWindowMode::full);
    EXPECT_TRUE(wm.visible && wm.focusedNow);
    EXPECT_EQ(wm.rect.width, 1280);  // the frame came back, centred at the full size
    EXPECT_EQ(d->flyoutState().inFlight, 0);
    EXPECT_EQ(eventCount("tray_flyout_open"), 0);
}

// Counted from the opening: the blur at 200 ms is too early, the one at 350 ms hides. The click at
// 450 ms comes 100 ms after that hide and is ignored, but it also clears the remembered blur, so a
// second click at the same instant opens the flyout.
TEST_F(WinDesktopTest, BlurHidesAfter300msAndTheFollowingClickIsIgnored) {
    start(true);
    click();
    clock.advance(200);
    wm.blurred.notify();
    clock.runPending();
    EXPECT_EQ(d->mode(), WinWindowMode::flyout);
    clock.advance(150);
    wm.blurred.notify();  // the click on the icon took the focus away first
    clock.runPending();
    EXPECT_EQ(d->mode(), WinWindowMode::hidden);
    clock.advance(100);
    click();  // that click, within 400 ms: ignored
    EXPECT_EQ(d->mode(), WinWindowMode::hidden);
    click();
    EXPECT_EQ(d->mode(), WinWindowMode::flyout);
}

// Focus on a hidden window means that something else showed it, so the mode is corrected at once
// without any window call. The close button then hides the window instead of ending the program.
TEST_F(WinDesktopTest, FocusWhileHiddenAndTheCloseButton) {
    start(true);
    wm.focused.notify();
    EXPECT_EQ(d->mode(), WinWindowMode::full);
    EXPECT_TRUE(wm.calls().empty());  // bookkeeping only
    wm.closeRequested.notify();
    clock.runPending();
    EXPECT_EQ(d->mode(), WinWindowMode::hidden);
    EXPECT_EQ(wm.count("isPreventClose"), 1);
    EXPECT_EQ(wm.count("hide"), 1);
}

TEST_F(WinDesktopTest, QuitDisconnectsFlushesThenRemovesTheIconAndTheWindow) {
    start();
    d->onDisconnect = [this]() -> Task<void> { return note(&order, "disconnect"); };
    run(d->quit());
    EXPECT_EQ(order, (std::vector<std::string>{"disconnect", "flush"}));
    EXPECT_TRUE(tray.destroyed);
    // Close prevention is lifted before the window is destroyed.
    EXPECT_EQ(wm.methods(), (std::vector<std::string>{"setPreventClose", "destroy"}));
    EXPECT_FALSE(wm.preventClose);
    EXPECT_TRUE(wm.destroyed);
    EXPECT_TRUE(d->quitting());
}

// With no disconnect hook set, that step is skipped. A failure in removing the icon or in lifting
// close prevention must not keep the window from being destroyed.
TEST_F(WinDesktopTest, QuitBeforeTheHooksAndWithFailingSteps) {
    start();
    tray.failOn("destroy");
    wm.failOn("setPreventClose");
    run(d->quit());
    EXPECT_EQ(order, (std::vector<std::string>{"flush"}));
    EXPECT_TRUE(wm.destroyed);
}

TEST_F(WinDesktopTest, MenuFollowsTheHooksAndRebuildsOnlyOnChange) {
    start();
    bool connected = false, autoConnect = false;
    // The hooks capture by reference, so each refresh reads the current values.
    d->isConnected = [&] { return connected; };
    d->isAutoConnect = [&] { return autoConnect; };
    d->refresh();
    clock.runPending();
    // Both hooks return false, as the menu built at init already assumed, so there is nothing to
    // rebuild.
    EXPECT_EQ(tray.count("setContextMenu"), 0);  // the same four values
    connected = true;
    autoConnect = true;
    d->refresh();
    clock.runPending();
    EXPECT_EQ(tray.count("setContextMenu"), 1);
    EXPECT_EQ(tray.menu[0].key, "disconnect");
    EXPECT_TRUE(tray.menu[3].checked);
    d->refresh();
    clock.runPending();
    EXPECT_EQ(tray.count("setContextMenu"), 1);
    setGLang("vi");  // the language alone
    d->refresh();
    clock.runPending();
    EXPECT_EQ(tray.count("setContextMenu"), 2);
    EXPECT_EQ(tray.menu[0].label, std::string(tr("tray_disconnect")));
}

// The failure is armed for one call. Had the failed menu been remembered, the second refresh would
// see the same values and skip the build, leaving the old menu in place.
TEST_F(WinDesktopTest, AFailedMenuBuildIsForgottenAndBuiltAgain) {
    start();
    tray.failOn("setContextMenu", "menu", 1);
    bool connected = true;
    d->isConnected = [&] { return connected; };
    d->refresh();
    clock.runPending();
    EXPECT_FALSE(d->lastMenu());
    d->refresh();
    clock.runPending();
    EXPECT_EQ(tray.menu[0].key, "disconnect");
}

TEST_F(WinDesktopTest, MenuClicks) {
    start();
    int quick = 0, disconnects = 0;
    std::vector<bool> autoConnectSet;
    // Without hooks: only the event and a rebuild.
    run(d->onTrayMenuItemClick("connect"));
    EXPECT_EQ(eventCount("tray_action"), 1);
    EXPECT_EQ(events.back().params["action"], "connect");

    // Without a co_ keyword this is a plain function: the exception leaves the call itself, before
    // there is a task to await. The click handler has to catch that too.
    d->onQuickConnect = [&]() -> Task<void> {
        ++quick;
        throw std::runtime_error("no server");  // swallowed
    };
    d->onDisconnect = [&]() -> Task<void> {
        ++disconnects;
        return note(&order, "disconnect");
    };
    d->isAutoConnect = [] { return true; };
    d->onSetAutoConnect = [&](bool on) -> Task<void> {
        autoConnectSet.push_back(on);
        return note(&order, "autoconnect");
    };
    run(d->onTrayMenuItemClick("connect"));
    run(d->onTrayMenuItemClick("disconnect"));
    run(d->onTrayMenuItemClick("autoconnect"));
    run(d->onTrayMenuItemClick("nothing"));
    EXPECT_EQ(quick, 1);
    EXPECT_EQ(disconnects, 1);
    // The click asks for the opposite of the current value: isAutoConnect says true, so the hook
    // gets false.
    EXPECT_EQ(autoConnectSet, std::vector<bool>{false});
    EXPECT_EQ(events.back().params["action"], "nothing");

    wm.visible = false;
    run(d->onTrayMenuItemClick("show"));
    EXPECT_TRUE(wm.visible);

    const int menusBefore = tray.count("setContextMenu");
    // Makes the menu's values differ from the last build, so an unchanged count proves that quit
    // skips the rebuild other clicks get.
    d->isConnected = [] { return true; };  // a rebuild would set the menu
    run(d->onTrayMenuItemClick("quit"));
    EXPECT_EQ(events.back().params["action"], "quit");
    EXPECT_TRUE(wm.destroyed);
    EXPECT_EQ(tray.count("setContextMenu"), menusBefore);
}

TEST_F(WinDesktopTest, AutostartSwitchReportsWhatWasReadBack) {
    start();
    // Lets work that init left pending finish before the fake is changed.
    clock.runPending();
    ASSERT_TRUE(autostart);
    autostart->canCreate = false;
    run(d->onTrayMenuItemClick("autostart"));
    ASSERT_EQ(eventCount("autostart_toggle"), 1);
    // Here on is the state asked for and ok tells whether it took: turning on was requested, but
    // the switch stayed off, so 1 and 0.
    EXPECT_EQ(events.back().params, (EventParams{{"on", 1}, {"ok", 0}}));
    EXPECT_FALSE(tray.menu[2].checked);

    autostart->canCreate = true;
    run(d->setAutoStart(true));
    EXPECT_EQ(events.back().params, (EventParams{{"on", 1}, {"ok", 1}}));
    EXPECT_TRUE(tray.menu[2].checked);
    EXPECT_TRUE(d->autostartOn());
}

// Needs its own dependencies because the migration result must be set before init runs. The
// desktop from SetUp() is replaced without having been started, and the autostart member stays
// null.
TEST_F(WinDesktopTest, TheMigrationIsReportedAndReadAtStart) {
    WinDesktopDeps deps;
    deps.window = &wm;
    deps.tray = &tray;
    deps.displays = &screens;
    deps.clock = &clock;
    deps.event = [this](const std::string& n, const EventParams& p) { events.push_back({n, p}); };
    deps.flushTelemetry = [this]() -> Task<void> { return note(&order, "flush"); };
    deps.makeAutostart = [] {
        auto a = std::make_unique<FakeAutostart>();
        a->migration = DiCuRun::xoaCuVaBat;
        return std::unique_ptr<AutostartControl>(std::move(a));
    };
    d = std::make_unique<WinDesktop>(std::move(deps));
    run(d->init(false));
    clock.runPending();
    ASSERT_EQ(eventCount("autostart_migrated"), 1);
    EXPECT_EQ(events.back().params, (EventParams{{"enabled", 1}}));
    EXPECT_TRUE(d->autostartOn());
    EXPECT_TRUE(tray.menu[2].checked);
}

// With the flag, the schedule renews the icon within 2 s even though the check says it is there.
// Without it, 20 s pass untouched, and only a failed check makes the watch add the icon again,
// within 5 s.
TEST_F(WinDesktopTest, IconReAddedAfterAStartAtLogonAndWhenTheCheckSaysItIsGone) {
    start(true);
    clock.advance(2'000);
    EXPECT_EQ(tray.count("destroy"), 1);
    EXPECT_EQ(tray.count("setIcon"), 1);
    EXPECT_EQ(tray.count("setContextMenu"), 1);  // a fresh menu with the new icon

    WinDesktopTest::TearDown();  // the next case on a start without the flag
    SetUp();
    start(false);
    clock.advance(20'000);
    EXPECT_EQ(tray.count("setIcon"), 0);  // no schedule, the icon is there
    iconThere = false;
    clock.advance(5'000);
    EXPECT_EQ(tray.count("destroy"), 1);
    EXPECT_EQ(tray.count("setIcon"), 1);
}

// Before the process ends for the update's installer: the icon goes, and
// neither the re-add schedule nor the watch brings it back.
TEST_F(WinDesktopTest, LeavingTheTrayRemovesTheIconForGood) {
    start(true);
    run(d->leaveTray());
    EXPECT_EQ(tray.count("destroy"), 1);
    EXPECT_TRUE(tray.destroyed);
    // Gives the watch a reason to act; the 130 s then outlast the whole re-add schedule as well.
    iconThere = false;
    clock.advance(130'000);
    EXPECT_EQ(tray.count("setIcon"), 0);
    EXPECT_EQ(tray.count("destroy"), 1);
}

// At logon the notification area may not be up yet: a first add that fails
// still starts the re-add schedule and the watch, and the menu follows the icon.
TEST_F(WinDesktopTest, AFailedFirstAddStillGetsTheIconBack) {
    for (const bool atLogon : {true, false}) {
        const std::string name = atLogon ? "--autostart" : "a plain start";
        // Armed before start(), because the first add happens inside init, and for one call only,
        // so the next add succeeds.
        tray.failOn("setIcon", "no notification area", 1);
        iconThere = atLogon;  // without the flag only the watch can tell it is missing
        start(atLogon);
        EXPECT_TRUE(d->ready()) << name;
        clock.advance(atLogon ? 2'000 : 5'000);
        // start() cleared the log after the failed add, so this one call is the re-add.
        EXPECT_EQ(tray.count("setIcon"), 1) << name;
        EXPECT_EQ(tray.icon, "/icons/tray_icon.ico") << name;
        EXPECT_EQ(tray.toolTip, "Quorvex") << name;
        EXPECT_EQ(tray.menu.size(), 7u) << name;
        if (atLogon) {
            clock.advance(130'000);
            // One add within the first 2 s and five more in the following 130 s. The check keeps
            // reporting the icon as present, so the watch contributes none.
            EXPECT_EQ(tray.count("setIcon"), 6) << name << ": the whole schedule ran";
            WinDesktopTest::TearDown();
            SetUp();
        }
    }
}

// Only the clock is supplied. openFull() then goes through the callback given to setShowWindow(),
// and still sets the mode and closes its ticket.
TEST(WinDesktopWithoutPlugin, OpenFullUsesTheHostsOwnShow) {
    sim::VirtualClock clock;
    WinDesktopDeps deps;
    deps.clock = &clock;
    WinDesktop d(std::move(deps));
    int shown = 0;
    d.setShowWindow([&] { ++shown; });
    auto t = d.openFull();
    clock.runPending();
    EXPECT_TRUE(t.isReady());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(d.mode(), WinWindowMode::full);
    EXPECT_EQ(d.flyoutState().inFlight, 0);
}
