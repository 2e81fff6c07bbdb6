// The Windows desktop ports over scripted Win32 pieces: physical rectangles
// passed through unchanged, logical sizes through the window's scale, the
// window's and the icon's events, and a refused icon raised to the caller.
#include "platform/win/desktop/WinDesktopPorts.h"
#include "tests/platform/win/ScriptedWin32.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace qx;
using win::WinRect;

namespace {
using test::ScriptedTray;
using test::ScriptedWindow;

Task<bool> throws(Task<void> t) {
    try {
        co_await t;
    } catch (...) {
        co_return true;
    }
    co_return false;
}
}  // namespace

TEST(WinDesktopPorts, WindowInPhysicalPixelsAndItsEvents) {
    ScriptedWindow w;
    WinWindowManager wm(w);
    EXPECT_EQ(QCoro::waitFor(wm.getBounds()), (Rect{10, 20, 1920, 1080}));
    QCoro::waitFor(wm.setBounds({4230, 696, 540, 840}));
    EXPECT_EQ(w.rect, (WinRect{4230, 696, 4770, 1536}));
    EXPECT_EQ(QCoro::waitFor(wm.getSize()), (Size{360, 560}));  // logical, like setSize
    QCoro::waitFor(wm.setSize({1280, 720}));
    QCoro::waitFor(wm.setTitleBarStyle(TitleBarStyle::Hidden));
    QCoro::waitFor(wm.setTitleBarStyle(TitleBarStyle::Normal));
    QCoro::waitFor(wm.setAsFrameless());
    QCoro::waitFor(wm.destroy());
    // A hidden title bar is not the flyout's frameless window: the border stays.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"size 1280x720", "hidden title bar", "normal", "frameless", "destroy"}));

    int blur = 0, focus = 0, close = 0;
    wm.blurred.connect([&] { ++blur; });
    wm.focused.connect([&] { ++focus; });
    wm.closeRequested.connect([&] { ++close; });
    w.onBlur();
    w.onFocus();
    w.onClose();
    EXPECT_EQ(blur + focus + close, 3);

    // The window's own state, as its messages last told it, also when nobody asked for the change.
    std::vector<WindowState> heard;
    wm.stateChanged.connect([&](WindowState s) { heard.push_back(s); });
    w.change({true, false, true});
    w.change({false, false, false});
    EXPECT_EQ(heard, (std::vector<WindowState>{{true, false, true}, {false, false, false}}));
    w.now = {true, true, false};
    EXPECT_EQ(QCoro::waitFor(wm.windowState()), (WindowState{true, true, false}));
}

TEST(WinDesktopPorts, TrayMenuEventsAndARefusedIcon) {
    ScriptedTray t;
    WinTray tray(t);
    QCoro::waitFor(tray.setContextMenu({{TrayMenuItem::Kind::Checkbox, "autostart", "A", true, false},
                                        {TrayMenuItem::Kind::Separator, "", "", false, true}}));
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].kind, win::NativeMenuItem::Kind::Checkbox);
    EXPECT_TRUE(t.items[0].checked);
    EXPECT_EQ(t.items[1].kind, win::NativeMenuItem::Kind::Separator);

    std::vector<std::string> clicked;
    int left = 0;
    tray.menuItemClicked.connect([&](std::string k) { clicked.push_back(k); });
    tray.leftClicked.connect([&] { ++left; });
    QCoro::waitFor(tray.popUpContextMenu());
    t.onLeftDown();
    EXPECT_EQ(clicked, (std::vector<std::string>{"quit"}));
    EXPECT_EQ(left, 1);

    EXPECT_FALSE(QCoro::waitFor(tray.bounds()));
    t.rect = WinRect{4482, 1566, 4518, 1602};
    EXPECT_EQ(QCoro::waitFor(tray.bounds()), (Rect{4482, 1566, 36, 36}));

    EXPECT_FALSE(QCoro::waitFor(throws(tray.setIcon("x.ico", {}))));
    t.accept = false;
    EXPECT_TRUE(QCoro::waitFor(throws(tray.setIcon("x.ico", {}))));
}

TEST(WinDesktopPorts, DisplaysKeepTheirScale) {
    WinDisplayList list([] {
        return std::vector<win::MonitorInfo>{{"\\\\.\\DISPLAY2", {1920, 0, 4800, 1620}, {1920, 0, 4800, 1548}, 1.5, false},
                                             {"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
    });
    const auto d = QCoro::waitFor(list.displays());
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].workArea, (Rect{1920, 0, 2880, 1548}));
    EXPECT_EQ(d[0].scaleFactor, 1.5);
    EXPECT_EQ(QCoro::waitFor(list.primaryDisplay()).name, "\\\\.\\DISPLAY1");
}
