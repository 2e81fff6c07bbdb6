// The pure rules of the window modes: launch flags, the tray-click and blur
// decisions at their boundaries, focus promotion and the ticket bookkeeping.
#include "app/core/desktop/WinFlyoutState.h"
#include "app/core/desktop/WinLaunchArgs.h"

#include <gtest/gtest.h>

using namespace qx;

// An argument counts only if it equals the flag exactly: another case, a trailing space, a single
// dash or an added value does not match. The two flags are independent, so both can be set.
TEST(WinLaunchArgs, ExactWholeArgumentsAnywhere) {
    struct Case {
        std::vector<std::string> args;
        bool autostart, remove;
    } cases[] = {
        {{}, false, false},
        {{"--autostart"}, true, false},
        {{"x", "--remove-autostart", "y"}, false, true},
        {{"--remove-autostart", "--autostart"}, true, true},
        {{"--Autostart", "--autostart=1", "--autostart ", "-autostart"}, false, false},
        {{"", "--remove-autostart=yes", "--autostart"}, true, false},
    };
    for (const auto& c : cases) {
        const auto a = WinLaunchArgs::parse(c.args);
        EXPECT_EQ(a.autostart, c.autostart) << testing::PrintToString(c.args);
        EXPECT_EQ(a.removeAutostart, c.remove) << testing::PrintToString(c.args);
    }
}

namespace {
// Instants are in microseconds, so 300'000 is 300 ms. Starting at 10 s leaves room for times
// before it.
constexpr WinFlyoutState::Instant kT0 = 10'000'000;

WinFlyoutState openedAt(WinFlyoutState::Instant t) {
    WinFlyoutState s;
    s.opened(t);
    return s;
}
// Opens the flyout 1 s earlier first, since hidden() remembers a blur only when it closes an open
// flyout.
WinFlyoutState blurHiddenAt(WinFlyoutState::Instant t) {
    WinFlyoutState s = openedAt(t - 1'000'000);
    s.hidden(t, true);
    return s;
}
}  // namespace

// Each limit is tested one microsecond below and exactly on it, and the exact value already counts
// as past. Between 300 and 500 ms a blur hides the flyout while a click is still ignored.
TEST(WinFlyoutState, TrayClickAndBlurBoundaries) {
    struct Case {
        const char* what;
        WinFlyoutState state;
        WinFlyoutState::Instant after;
        TrayClickAction click;
        bool hideOnBlur;
    } cases[] = {
        {"flyout just opened", openedAt(kT0), 0, TrayClickAction::ignore, false},
        {"flyout 299 999", openedAt(kT0), 299'999, TrayClickAction::ignore, false},
        {"flyout 300 000", openedAt(kT0), 300'000, TrayClickAction::ignore, true},
        {"flyout 499 999", openedAt(kT0), 499'999, TrayClickAction::ignore, true},
        {"flyout 500 000", openedAt(kT0), 500'000, TrayClickAction::hide, true},
        {"blur-hidden 399 999", blurHiddenAt(kT0), 399'999, TrayClickAction::ignore, false},
        {"blur-hidden 400 000", blurHiddenAt(kT0), 400'000, TrayClickAction::openFlyout, false},
        {"full window", WinFlyoutState{}, 0, TrayClickAction::openFlyout, false},
    };
    for (auto& c : cases) {
        WinFlyoutState s = c.state;
        // Asked before the click, because onTrayClick() can change the state by clearing the
        // remembered blur.
        EXPECT_EQ(s.shouldHideOnBlur(kT0 + c.after), c.hideOnBlur) << c.what;
        EXPECT_EQ(s.onTrayClick(kT0 + c.after), c.click) << c.what;
        // The same with a change running: nothing.
        WinFlyoutState busy = c.state;
        busy.beginTransition();
        // Ten seconds further on, every time limit has passed, so only the running change can be
        // the reason for ignoring the click.
        EXPECT_EQ(busy.onTrayClick(kT0 + c.after + 10'000'000), TrayClickAction::ignore) << c.what;
        EXPECT_FALSE(busy.shouldHideOnBlur(kT0 + c.after + 10'000'000)) << c.what;
    }
}

// The second click comes 150 ms after the blur, still inside the 400 ms window. It opens only
// because the first one used up the remembered blur.
TEST(WinFlyoutState, IgnoredClickAfterBlurClearsItSoTheNextOneOpens) {
    WinFlyoutState s = blurHiddenAt(kT0);
    EXPECT_EQ(s.onTrayClick(kT0 + 100'000), TrayClickAction::ignore);
    EXPECT_FALSE(s.blurHiddenAt);
    EXPECT_EQ(s.onTrayClick(kT0 + 150'000), TrayClickAction::openFlyout);
}

TEST(WinFlyoutState, HiddenRemembersTheBlurOnlyWhenTheFlyoutWasOpen) {
    WinFlyoutState fromFlyout = openedAt(kT0);
    // One microsecond after the opening, so the two stamps differ and the checks can tell which
    // one was stored.
    fromFlyout.hidden(kT0 + 1, true);
    EXPECT_EQ(fromFlyout.blurHiddenAt, kT0 + 1);
    EXPECT_EQ(fromFlyout.openedAt, kT0);  // left as it was
    EXPECT_EQ(fromFlyout.mode, WinWindowMode::hidden);

    // A default state is in full mode, so there is no flyout for the blur to have closed.
    WinFlyoutState fromFull;
    fromFull.hidden(kT0, true);
    EXPECT_FALSE(fromFull.blurHiddenAt);

    WinFlyoutState notBlur = openedAt(kT0);
    notBlur.hidden(kT0 + 1, false);
    EXPECT_FALSE(notBlur.blurHiddenAt);

    WinFlyoutState back = blurHiddenAt(kT0);
    back.full();
    EXPECT_EQ(back.mode, WinWindowMode::full);
    EXPECT_FALSE(back.blurHiddenAt);
}

// Each begin takes a new ticket, and only the latest is current. Ending a change lowers inFlight
// but leaves the generation alone, so an old ticket does not become valid again.
TEST(WinFlyoutState, TicketsAndInFlight) {
    WinFlyoutState s;
    const int a = s.beginTransition();
    const int b = s.beginTransition();
    EXPECT_EQ(s.inFlight, 2);
    EXPECT_FALSE(s.isCurrent(a));
    EXPECT_TRUE(s.isCurrent(b));
    s.endTransition();
    s.endTransition();
    s.endTransition();  // never below 0
    EXPECT_EQ(s.inFlight, 0);
    EXPECT_EQ(s.generation, 2);
}

// A running change will set the mode itself, so focus must not promote it meanwhile. Once the
// change has ended, the same focus switches hidden to full.
TEST(WinFlyoutState, FocusWhileHiddenPromotesOnlyWhenIdle) {
    WinFlyoutState s;
    EXPECT_FALSE(s.handleFocusWhileHidden());  // full already
    s.hidden(kT0, false);
    s.beginTransition();
    EXPECT_FALSE(s.handleFocusWhileHidden());
    s.endTransition();
    EXPECT_TRUE(s.handleFocusWhileHidden());
    EXPECT_EQ(s.mode, WinWindowMode::full);
}
