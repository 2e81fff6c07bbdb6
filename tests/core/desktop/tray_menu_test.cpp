// The tray menu: when it is set again, its items in each state, and the two
// keep-alive loops (re-adds after a start at logon, the 5 s watch) in virtual time.
#include "app/core/desktop/TrayKeepAlive.h"
#include "app/core/desktop/TrayMenu.h"
#include "app/core/i18n/Translate.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qx;

// Each turn changes one field of the base state and leaves the other three, so a field left out of
// the comparison fails under its own number.
TEST(TrayMenu, RebuildWhenAnyOfTheFourValuesChanged) {
    const TrayMenuState base{false, false, false, "en"};
    // No earlier state means that no menu has been set yet, so one has to be built whatever the
    // values are.
    EXPECT_TRUE(menuNeedsRebuild(std::nullopt, base));
    EXPECT_FALSE(menuNeedsRebuild(base, base));
    for (int field = 0; field < 4; ++field) {
        TrayMenuState next = base;
        if (field == 0) next.connected = true;
        if (field == 1) next.autostartOn = true;
        if (field == 2) next.autoConnect = true;
        if (field == 3) next.lang = "vi";
        EXPECT_TRUE(menuNeedsRebuild(base, next)) << field;
    }
}

TEST(TrayMenu, ItemsInOrder) {
    using K = TrayMenuItem::Kind;
    const auto off = buildTrayMenu({false, false, false, "en"});
    ASSERT_EQ(off.size(), 7u);
    const K kinds[] = {K::Normal, K::Separator, K::Checkbox, K::Checkbox, K::Separator, K::Normal, K::Normal};
    const char* keys[] = {"connect", "", "autostart", "autoconnect", "", "show", "quit"};
    const char* labels[] = {"tray_connect", "", "tray_autostart", "tray_autoconnect", "", "tray_open", "tray_quit"};
    for (std::size_t i = 0; i < off.size(); ++i) {
        EXPECT_EQ(off[i].kind, kinds[i]) << i;
        EXPECT_EQ(off[i].key, keys[i]) << i;
        // Separators have an empty label and no text to look up, so tr is called only for a name
        // that is not empty.
        EXPECT_EQ(off[i].label, *labels[i] ? std::string(tr(labels[i])) : "") << i;
        EXPECT_EQ(off[i].disabled, kinds[i] == K::Separator) << i;
        EXPECT_FALSE(off[i].checked) << i;
    }
    // The first item keeps its place and changes its key and label with the connection; the two
    // checkboxes stay at 2 and 3 and show their state by checked.
    const auto on = buildTrayMenu({true, true, true, "en"});
    EXPECT_EQ(on[0].key, "disconnect");
    EXPECT_EQ(on[0].label, std::string(tr("tray_disconnect")));
    EXPECT_TRUE(on[2].checked);
    EXPECT_TRUE(on[3].checked);
}

namespace {
// Plays the callbacks that the loops are given and notes the virtual time of each call. A test
// steers it through quitting, exists and failAdds while the loop is waiting.
struct Loops {
    sim::VirtualClock clock;
    bool quitting = false;
    std::vector<std::int64_t> destroys, adds;  // instants of each action
    int failAdds = 0;
    bool exists = true;

    TrayKeepAlive::Action add() {
        // The lambda is not a coroutine itself; it calls a static one with the pointer as a
        // parameter, so the running task does not depend on the lambda object.
        return [this]() -> Task<void> { return recordAdd(this); };
    }
    TrayKeepAlive::Action destroy() {
        return [this]() -> Task<void> { return recordDestroy(this); };
    }
    TrayKeepAlive::Delay delay() {
        return [this](std::int64_t ms) -> Task<void> { return wait(&clock, ms); };
    }
    TrayKeepAlive::Alive alive() {
        return [this] { return !quitting; };
    }

    static Task<void> recordAdd(Loops* l) {
        // Noted before the throw, so a failed attempt is in the list as well.
        l->adds.push_back(l->clock.elapsed());
        if (l->failAdds > 0) {
            --l->failAdds;
            throw std::runtime_error("add failed");
        }
        co_return;
    }
    static Task<void> recordDestroy(Loops* l) {
        l->destroys.push_back(l->clock.elapsed());
        throw std::runtime_error("nothing to destroy");  // swallowed
        // Never reached, but it makes this function a coroutine: the exception then arrives
        // through the awaited task and not straight from the call.
        co_return;
    }
    static Task<void> wait(sim::VirtualClock* c, std::int64_t ms) { co_await qx::delay(*c, ms); }
};
}  // namespace

// The instants count from the start of the schedule, 2 s to 120 s, with gaps of 2, 5, 8, 15, 30
// and 60 s. Equal lists show that each add has its destroy at the same instant, although every
// destroy throws and the first add fails.
TEST(TrayKeepAlive, ReAddScheduleAfterAStartAtLogon) {
    Loops l;
    l.failAdds = 1;  // a failed add does not end the schedule
    auto t = TrayKeepAlive::reAddTrayIcon(l.add(), l.destroy(), l.alive(), l.delay());
    l.clock.advance(200'000);
    const std::vector<std::int64_t> want{2'000, 7'000, 15'000, 30'000, 60'000, 120'000};
    EXPECT_EQ(l.adds, want);
    EXPECT_EQ(l.destroys, want);
    EXPECT_TRUE(t.isReady());
}

// Quitting comes at 8 s, between the adds at 7 s and 15 s. The one due at 15 s must not happen,
// and the task has to end.
TEST(TrayKeepAlive, QuittingStopsTheScheduleBeforeTheNextReAdd) {
    Loops l;
    auto t = TrayKeepAlive::reAddTrayIcon(l.add(), l.destroy(), l.alive(), l.delay());
    l.clock.advance(8'000);
    l.quitting = true;
    l.clock.advance(200'000);
    EXPECT_EQ(l.adds, (std::vector<std::int64_t>{2'000, 7'000}));
    EXPECT_TRUE(t.isReady());
}

TEST(TrayKeepAlive, WatchReAddsOnlyAMissingIcon) {
    Loops l;
    auto t = TrayKeepAlive::watchTrayIcon([&] { return l.exists; }, l.add(), l.destroy(), l.alive(), l.delay(),
                                          l.clock);
    // The checks at 5 s and 10 s find the icon in place and must touch nothing.
    l.clock.advance(12'000);
    EXPECT_TRUE(l.adds.empty());
    l.exists = false;
    l.clock.advance(3'000);  // the check at 15 s
    EXPECT_EQ(l.adds, (std::vector<std::int64_t>{15'000}));
    EXPECT_EQ(l.destroys, (std::vector<std::int64_t>{15'000}));
    l.quitting = true;
    l.clock.advance(20'000);
    // The icon is still reported missing, so it is quitting alone that prevents another add.
    EXPECT_EQ(l.adds.size(), 1u);
    EXPECT_TRUE(t.isReady());
}

// The check at 5 s throws, which does not count as a missing icon, so nothing is added. At 10 s
// the icon is missing and the add fails; at 15 s it is tried again. That makes three checks and
// two adds.
TEST(TrayKeepAlive, WatchGoesOnAfterAThrowingCheckAndAFailedAdd) {
    Loops l;
    int checks = 0;
    l.failAdds = 1;
    auto t = TrayKeepAlive::watchTrayIcon(
        [&]() -> bool {
            if (++checks == 1) throw std::runtime_error("cannot tell");
            return false;
        },
        l.add(), l.destroy(), l.alive(), l.delay(), l.clock);
    l.clock.advance(15'000);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(l.adds, (std::vector<std::int64_t>{10'000, 15'000}));
    l.quitting = true;
    l.clock.advance(5'000);
    EXPECT_TRUE(t.isReady());
}
