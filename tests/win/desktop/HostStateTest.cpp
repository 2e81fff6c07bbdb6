// What happens to the runner's host window reaches the application under wine,
// through the real pieces: the Win32 window control and its window-manager port,
// the desktop shell, the lifecycle the boot view follows, a repeating animation
// inside a native Qt view embedded in the host (which Windows never tells of its
// parent's changes), and the browser's maximise mark.
#include "app/core/browser/BrowserScreenState.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/design/AppLifecycle.h"
#include "app/design/Seen.h"
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "platform/win/desktop/WinDesktopPorts.h"
#include "platform/win/desktop/Win32WindowControl.h"
#include "tests/win/support/TestWindow.h"

#include <windows.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qx;

namespace {

HWND makeHost() {
    return test::makeTestWindow(L"QX_HOST_STATE_TEST", L"Quorvex host state", DefWindowProcW, 800, 600);
}

// Runs the loop (Qt's dispatcher pumps the Win32 messages too) until done or 5 s.
bool until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 5000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Surface final : browser::BrowserSurface {
    int redraws = 0;
    void redraw() override { ++redraws; }
    void addressChanged() override {}
    void focusAddress(bool) override {}
    void unfocusAddress() override {}
    void snack(const std::string&, std::int64_t, const std::string&, std::function<void()>) override {}
    void downloadToast(const std::string&, const std::string&, const std::string&, std::function<void()>) override {}
    void showHitMenu(const browser::HitMenu&, std::function<void()>) override {}
    void removePage() override {}
    void releaseView(WebViewController&) override {}
    void afterNextFrame(std::function<void()>) override {}
};

class HostState : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "win_host_state_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override {
        host = makeHost();
        ASSERT_NE(host, nullptr);
        control = std::make_unique<win::Win32WindowControl>(host);
        wm = std::make_unique<WinWindowManager>(*control);
        WinDesktopDeps d;
        d.window = wm.get();
        desktop = std::make_unique<WinDesktop>(std::move(d));
        // The engine's view: a native Qt window made a child of the host, as the runner's binding does.
        view = std::make_unique<QWidget>();
        view->setAttribute(Qt::WA_NativeWindow);
        auto child = reinterpret_cast<HWND>(view->winId());
        SetWindowLongPtrW(child, GWL_STYLE, (GetWindowLongPtrW(child, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        SetParent(child, host);
        view->windowHandle()->setParent(QWindow::fromWinId(reinterpret_cast<WId>(host)));
        view->setGeometry(0, 0, 600, 400);
        view->show();
        AppLifecycle::instance().reset();
    }
    void TearDown() override {
        desktop->unwatchWindowState(watch);
        AppLifecycle::instance().reset();
        view->hide();
        view->windowHandle()->setParent(nullptr);
        view.reset();
        desktop.reset();
        wm.reset();
        control.reset();
        DestroyWindow(host);
        QApplication::processEvents();
    }
    // As the boot view wires it.
    void followHost() {
        watch = desktop->watchWindowState(
            [](WindowState s) { AppLifecycle::instance().set(AppLifecycle::of(s.visible, s.minimized)); });
    }
    HWND host = nullptr;
    std::unique_ptr<win::Win32WindowControl> control;
    std::unique_ptr<WinWindowManager> wm;
    std::unique_ptr<WinDesktop> desktop;
    std::unique_ptr<QWidget> view;
    std::uint64_t watch = 0;
};

}  // namespace

TEST_F(HostState, HidingToTheTrayPausesTheLifecycleAndItsAnimationsAndShowingResumesOnce) {
    ShowWindow(host, SW_SHOWNORMAL);  // the runner's first frame
    followHost();
    AppLifecycle& life = AppLifecycle::instance();
    ASSERT_TRUE(until([&] { return life.state() == Lifecycle::resumed; }));
    int resumes = 0, pauses = 0;
    QObject::connect(&life, &AppLifecycle::changed, [&](Lifecycle s) {
        if (s == Lifecycle::resumed) ++resumes;
        else ++pauses;
    });
    auto* animated = new QWidget(view.get());
    animated->show();
    int ticks = 0;
    SeenTimer timer(animated, Clock::instance(), 16, [&] { ++ticks; });
    timer.start();
    ASSERT_TRUE(until([&] { return timer.ticking() && ticks > 2; })) << "it animates while shown";
    EXPECT_TRUE(view->isVisible());

    // The caption's close button hides the window to the tray (prevent-close is on).
    spawn(desktop->_hide(false));
    ASSERT_TRUE(until([&] { return life.state() == Lifecycle::hidden; }));
    EXPECT_FALSE(IsWindowVisible(host));
    EXPECT_TRUE(view->isVisible()) << "Qt still thinks its view is shown: only the host knows";
    EXPECT_FALSE(timer.ticking());
    const int before = ticks;
    until([] { return false; });  // 5 s hidden: nothing repeats
    EXPECT_EQ(ticks, before);
    EXPECT_EQ(pauses, 1);

    // Shown again from the tray: resumed once, animating again.
    spawn(desktop->openFull());
    ASSERT_TRUE(until([&] { return life.state() == Lifecycle::resumed; }));
    EXPECT_TRUE(until([&] { return ticks > before; }));
    EXPECT_EQ(resumes, 1);

    // Minimised from the taskbar and restored by its button: paused, then resumed once more.
    ShowWindow(host, SW_MINIMIZE);
    ASSERT_TRUE(until([&] { return life.state() == Lifecycle::minimized; }));
    EXPECT_FALSE(timer.ticking());
    SendMessageW(host, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(until([&] { return life.state() == Lifecycle::resumed; }));
    EXPECT_EQ(resumes, 2);
    timer.stop();
}

TEST_F(HostState, AMaximiseSentToTheHostFlipsTheBrowsersMark) {
    ShowWindow(host, SW_SHOWNORMAL);
    Surface surface;
    browser::BrowserDeps d;
    d.window = wm.get();
    d.diag = [](const std::string&) {};
    d.logScreen = [](const std::string&) {};
    d.logConnectTap = [](const std::string&) {};
    d.tempFolder = ".";
    d.builtInHome = "https://home.test/";
    browser::BrowserScreenState state(std::move(d), surface);
    state.open();
    ASSERT_TRUE(until([&] { return state.booted(); }));
    EXPECT_FALSE(state.windowMaximized());

    // Win+Up or the caption's button: the system's command to the host, not a call of ours.
    SendMessageW(host, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(until([&] { return state.windowMaximized(); })) << "the mark shows restore";
    SendMessageW(host, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(until([&] { return !state.windowMaximized(); })) << "the mark shows maximise";
}
