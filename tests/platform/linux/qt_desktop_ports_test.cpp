// The Qt stand-ins of the desktop ports on the offscreen platform: the window's
// bounds and flags, prevent-close with its event, the deferred destroy, the
// tray menu's clicks and the display list.
#include "platform/linux/desktop/QtDisplayList.h"
#include "platform/linux/desktop/QtTray.h"
#include "platform/linux/desktop/QtWindowManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <qcoro/qcorotask.h>

#include <memory>

using namespace qx;

namespace {
// QCoro::waitFor never returns for a task that throws: wait on one that catches.
Task<bool> throws(Task<void> t) {
    try {
        co_await t;
    } catch (...) {
        co_return true;
    }
    co_return false;
}
}  // namespace

TEST(QtWindowManager, BoundsFlagsAndPreventClose) {
    auto w = std::make_unique<QWidget>();
    QtWindowManager wm([&] { return w.get(); });
    QCoro::waitFor(wm.setBounds({40, 50, 360, 560}));
    QCoro::waitFor(wm.show());
    EXPECT_TRUE(QCoro::waitFor(wm.isVisible()));
    EXPECT_EQ(QCoro::waitFor(wm.getBounds()), (Rect{40, 50, 360, 560}));

    QCoro::waitFor(wm.setAsFrameless());
    QCoro::waitFor(wm.setAlwaysOnTop(true));
    EXPECT_TRUE(w->windowHandle()->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->isVisible());
    QCoro::waitFor(wm.setTitleBarStyle(TitleBarStyle::Normal));
    QCoro::waitFor(wm.setAlwaysOnTop(false));
    EXPECT_FALSE(w->windowHandle()->flags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w->windowHandle()->flags() & Qt::WindowStaysOnTopHint);

    int closes = 0;
    wm.closeRequested.connect([&] { ++closes; });
    QCoro::waitFor(wm.setPreventClose(true));
    EXPECT_TRUE(QCoro::waitFor(wm.isPreventClose()));
    w->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(w->isVisible());

    QCoro::waitFor(wm.hide());
    EXPECT_FALSE(QCoro::waitFor(wm.isVisible()));
}

// Its filter sits on its own window: other widgets' events never ask for the window, its own still arrive,
// also from a window that came after the port.
TEST(QtWindowManager, HearsOnlyItsOwnWindow) {
    std::unique_ptr<QWidget> w;
    int asked = 0;
    QtWindowManager wm([&] {
        ++asked;
        return w.get();
    });
    int focused = 0, blurred = 0;
    wm.focused.connect([&] { ++focused; });
    wm.blurred.connect([&] { ++blurred; });
    w = std::make_unique<QWidget>();
    QCoro::waitFor(wm.ensureInitialized());
    const int before = asked;
    QWidget other;
    for (int i = 0; i < 50; ++i) {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&other, &activate);
    }
    EXPECT_EQ(asked, before);
    EXPECT_EQ(focused, 0);
    QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(w.get(), &activate);
    QApplication::sendEvent(w.get(), &deactivate);
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(blurred, 1);
}

TEST(QtWindowManager, NoWindowYetDoesNothing) {
    QtWindowManager wm([]() -> QWidget* { return nullptr; });
    QCoro::waitFor(wm.show());
    QCoro::waitFor(wm.setAsFrameless());
    EXPECT_FALSE(QCoro::waitFor(wm.isVisible()));
    EXPECT_EQ(QCoro::waitFor(wm.getBounds()), Rect{});
}

TEST(QtTray, MenuClicksReportTheirKeys) {
    QtTray tray;
    std::vector<std::string> clicked;
    tray.menuItemClicked.connect([&](std::string key) { clicked.push_back(key); });
    using K = TrayMenuItem::Kind;
    QCoro::waitFor(tray.setContextMenu({{K::Normal, "connect", "Connect"},
                                        {K::Separator, "", "", false, true},
                                        {K::Checkbox, "autostart", "Autostart", true}}));
    QMenu* menu = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(top)) menu = m;
    ASSERT_TRUE(menu);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[2]->isChecked());
    actions[2]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(clicked, (std::vector<std::string>{"autostart", "connect"}));
    EXPECT_TRUE(QCoro::waitFor(throws(tray.setIcon("/no/such/tray_icon.ico", {}))));
}

TEST(QtDisplayList, PrimaryFirstInLogicalPixels) {
    QtDisplayList list;
    const auto displays = QCoro::waitFor(list.displays());
    ASSERT_FALSE(displays.empty());
    EXPECT_EQ(displays.front(), QCoro::waitFor(list.primaryDisplay()));
    EXPECT_EQ(displays.front().scaleFactor, 1.0);
    EXPECT_GT(displays.front().workArea.width, 0);
}
