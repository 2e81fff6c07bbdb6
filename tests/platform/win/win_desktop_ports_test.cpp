// The Windows desktop ports over scripted Win32 pieces: physical rectangles
// passed through unchanged, logical sizes through the window's scale, the
// window's and the icon's events, and a refused icon raised to the caller.
#include "platform/win/desktop/WinDesktopPorts.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace qx;
using win::WinRect;

namespace {
struct ScriptedWindow final : win::WindowOps {
    WinRect rect{10, 20, 1930, 1100};
    double dpiScale = 1.5;
    std::vector<std::string> calls;
    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
    void focus() override { calls.push_back("focus"); }
    bool isVisible() const override { return true; }
    bool isMaximized() const override { return false; }
    void minimize() override {}
    void maximize() override {}
    void unmaximize() override {}
    WinRect bounds() const override { return rect; }
    void setBounds(const WinRect& r) override { rect = r; }
    void setSize(int w, int h) override { calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
    double scale() const override { return dpiScale; }
    void center() override {}
    void setFrameless() override { calls.push_back("frameless"); }
    void setNormalTitleBar() override { calls.push_back("normal"); }
    void setAlwaysOnTop(bool) override {}
    void setSkipTaskbar(bool) override {}
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void startDragging() override {}
    void destroyLater() override { calls.push_back("destroy"); }
};

struct ScriptedTray final : win::TrayOps {
    bool accept = true;
    std::vector<win::NativeMenuItem> items;
    std::optional<WinRect> rect;
    bool setIcon(const std::string&) override { return accept; }
    bool setToolTip(const std::string&) override { return true; }
    void setMenu(std::vector<win::NativeMenuItem> i) override { items = std::move(i); }
    void popUpMenu() override {
        if (onMenuItem) onMenuItem("quit");
    }
    std::optional<WinRect> iconRect() const override { return rect; }
    void remove() override {}
};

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
    QCoro::waitFor(wm.setTitleBarStyle(TitleBarStyle::Normal));
    QCoro::waitFor(wm.destroy());
    EXPECT_EQ(w.calls, (std::vector<std::string>{"size 1280x720", "normal", "destroy"}));

    int blur = 0, focus = 0, close = 0;
    wm.blurred.connect([&] { ++blur; });
    wm.focused.connect([&] { ++focus; });
    wm.closeRequested.connect([&] { ++close; });
    w.onBlur();
    w.onFocus();
    w.onClose();
    EXPECT_EQ(blur + focus + close, 3);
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

    EXPECT_FALSE(QCoro::waitFor(throws(tray.setIcon("x.ico"))));
    t.accept = false;
    EXPECT_TRUE(QCoro::waitFor(throws(tray.setIcon("x.ico"))));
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
