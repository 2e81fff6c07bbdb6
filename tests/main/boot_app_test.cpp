// The boot view's widgets: the splash until ready, the first screen swapped as
// the state changes, the weak-network bar, right to left, the desktop's show hook
// and its open-page hook over the navigator's named pages.
#include "base/async/Combinators.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/startup/BootTrace.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Navigator.h"
#include "app/features/splash/SplashScreen.h"
#include "app/main/BootApp.h"
#include "app/main/BootController.h"
#include "app/main/WeakNetBar.h"
#include "app/design/AppLifecycle.h"
#include "app/design/Seen.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeWindowManager.h"
#include "tests/main/FakeBootSession.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>

namespace {

using qx::FirstScreen;
using qx::test::FakeBootSession;

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct BootAppFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock vclock;
    qx::sim::VirtualClock& clock = *vclock;
    qx::WinDesktop desktop;
    qx::BootTrace trace{clock};
    std::shared_ptr<FakeBootSession> session = std::make_shared<FakeBootSession>(clock);
    bool online = true;
    std::vector<FirstScreen> built;
    int gamePages = 0;

    static qx::Task<std::shared_ptr<qx::BootSession>> ready(std::shared_ptr<FakeBootSession> s) {
        co_return std::shared_ptr<qx::BootSession>(s);
    }
    static qx::Task<bool> answer(bool v) { co_return v; }

    std::unique_ptr<qx::BootApp> make() {
        qx::BootDeps d;
        d.clock = &clock;
        d.boot = [this] { return ready(session); };
        d.probe = [this] { return answer(online); };
        d.desktop = &desktop;
        d.trace = &trace;
        d.startTelemetry = [](qx::WinTelemetry::Sender) {};
        d.event = [](const std::string&, const qx::EventParams&) {};
        d.weakNetShown = [] {};
        d.weakNetRecovered = [](const std::string&) {};
        auto screens = [this](FirstScreen s, qx::BootSession&) -> QWidget* {
            built.push_back(s);
            auto* l = new QLabel(QString::number(static_cast<int>(s)));
            l->setObjectName(QStringLiteral("screen"));
            return l;
        };
        qx::BootApp::Screens all(screens);
        all.pages["game"] = {"GameModeScreen", [this](qx::BootSession&) -> QWidget* {
                                 ++gamePages;
                                 auto* l = new QLabel(QStringLiteral("game"));
                                 l->setObjectName(QStringLiteral("game"));
                                 return l;
                             }};
        return std::make_unique<qx::BootApp>(std::move(d), std::move(all));
    }
    // Work still waiting on the clock when a test ends (the splash's minimum, a probe) completes,
    // so no coroutine is left suspended.
    void TearDown() override {
        clock.advance(10 * qx::BootDeps::kNetWatchMs);
        qx::setGLang("vi");
    }
};

TEST_F(BootAppFixture, SplashUntilReadyThenTheFirstScreenChosenAgainOnEveryChange) {
    auto app = make();
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Quorvex"));
    ASSERT_NE(app->splash(), nullptr);
    QPointer<qx::SplashScreen> splash = app->splash();
    EXPECT_EQ(app->shown(), FirstScreen::splash);
    clock.advance(1399);
    EXPECT_EQ(app->shown(), FirstScreen::splash);
    clock.advance(1);
    settle();
    EXPECT_EQ(app->shown(), FirstScreen::login);
    EXPECT_TRUE(splash.isNull()) << "the splash and its animations are released";
    ASSERT_NE(app->navigator(), nullptr);
    EXPECT_EQ(qx::Navigator::app(), app->navigator());
    EXPECT_EQ(app->page()->objectName(), QStringLiteral("screen"));

    session->signedIn = true;
    session->notify();
    EXPECT_EQ(app->shown(), FirstScreen::home);
    session->notify();  // no change: the page stays
    session->mustUpdateNow = true;
    session->notify();
    EXPECT_EQ(app->shown(), FirstScreen::forceUpdate);
    EXPECT_EQ(built, (std::vector<FirstScreen>{FirstScreen::login, FirstScreen::home, FirstScreen::forceUpdate}));
    EXPECT_EQ(app->navigator()->depth(), 1);
}

TEST_F(BootAppFixture, TheWeakBarShowsWhileOfflineAndItsButtonRetries) {
    online = false;
    auto app = make();
    clock.advance(1400);
    settle();
    ASSERT_NE(app->weakBar(), nullptr);
    EXPECT_FALSE(app->weakBar()->isHidden());
    EXPECT_EQ(app->weakBar()->buttonText(), QString::fromUtf8(qx::tr("net_retry").data()));
    // A language change reaches the bar with the next notification.
    qx::setGLang("ja");
    session->notify();
    EXPECT_EQ(app->weakBar()->buttonText(), QString::fromUtf8(qx::tr("net_retry").data()));
    EXPECT_EQ(app->weakBar()->messageText(), QString::fromUtf8(qx::tr("net_weak").data()));
    qx::setGLang("en");
    online = true;
    app->weakBar()->button()->activate();
    settle();
    EXPECT_TRUE(app->weakBar()->isHidden());
    EXPECT_EQ(session->count("registerFcm"), 1);
}

TEST_F(BootAppFixture, RightToLeftFollowsTheLanguage) {
    qx::setGLang("ar");
    auto app = make();
    clock.advance(1400);
    settle();
    EXPECT_EQ(app->page()->layoutDirection(), Qt::RightToLeft);
    qx::setGLang("en");
    session->notify();
    EXPECT_EQ(app->page()->layoutDirection(), Qt::LeftToRight);
}

// The window the person sees owns the lifecycle: what its window manager says, also
// of a change that came by another road, and not what this view's own Qt window says
// (on Windows that is a child of the host, which never learns of the host's changes).
TEST_F(BootAppFixture, TheLifecycleFollowsTheWindowManagersWindowNotTheViewsOwn) {
    qx::sim::FakeWindowManager wm(clock);
    qx::WinDesktopDeps dd;
    dd.window = &wm;
    dd.clock = &clock;
    qx::WinDesktop hosted(std::move(dd));
    qx::BootDeps d;
    d.clock = &clock;
    d.boot = [this] { return ready(session); };
    d.probe = [this] { return answer(online); };
    d.desktop = &hosted;
    d.trace = &trace;
    d.startTelemetry = [](qx::WinTelemetry::Sender) {};
    d.event = [](const std::string&, const qx::EventParams&) {};
    d.weakNetShown = [] {};
    d.weakNetRecovered = [](const std::string&) {};
    auto app = std::make_unique<qx::BootApp>(std::move(d), qx::BootApp::Screens([](FirstScreen, qx::BootSession&) {
                                                 return new QLabel(QStringLiteral("screen"));
                                             }));
    qx::AppLifecycle& life = qx::AppLifecycle::instance();
    EXPECT_EQ(life.state(), qx::Lifecycle::hidden);  // the host is not shown yet
    app->setAttribute(Qt::WA_DontShowOnScreen);
    app->show();  // the hosted view is shown inside a hidden host: still hidden
    settle();
    EXPECT_EQ(life.state(), qx::Lifecycle::hidden);

    clock.advance(1500);
    settle();
    ASSERT_TRUE(app->controller().ready());
    const int resumes = session->count("khiResumeApi");

    // A view with a repeating animation: it ticks only while the window can be seen.
    auto* spinner = new QWidget(app.get());
    spinner->show();
    int ticks = 0;
    qx::SeenTimer timer(spinner, clock, 100, [&] { ++ticks; });
    timer.start();

    wm.visible = true;  // shown from the tray
    wm.tell();
    EXPECT_EQ(life.state(), qx::Lifecycle::resumed);
    EXPECT_EQ(session->count("khiResumeApi"), resumes + 1) << "the return reactions run once";
    EXPECT_EQ(session->count("resyncStage"), 1);
    EXPECT_TRUE(timer.ticking());

    wm.minimized = true;  // minimised from the taskbar
    wm.tell();
    EXPECT_EQ(life.state(), qx::Lifecycle::minimized);
    EXPECT_FALSE(timer.ticking());
    wm.minimized = false;
    wm.visible = false;  // hidden to the tray
    wm.tell();
    EXPECT_EQ(life.state(), qx::Lifecycle::hidden);
    EXPECT_FALSE(timer.ticking());
    const int before = ticks;
    clock.advance(1000);
    EXPECT_EQ(ticks, before) << "nothing ticks while nobody can see it";

    qx::spawn(hosted.openFull());
    clock.runPending();
    EXPECT_EQ(life.state(), qx::Lifecycle::resumed);
    EXPECT_EQ(session->count("khiResumeApi"), resumes + 2);
    EXPECT_TRUE(timer.ticking());
    timer.stop();
    app->hide();
    app.reset();
    life.reset();
}

TEST_F(BootAppFixture, TheDesktopShowsThisWindow) {
    auto app = make();
    EXPECT_FALSE(app->isVisible());
    qx::spawn(desktop.openFull());
    clock.runPending();
    EXPECT_TRUE(app->isVisible());
    app->hide();
}

TEST_F(BootAppFixture, TheDesktopOpensANamedPageInTheFullWindowOverTheHomeShellOnly) {
    auto app = make();
    clock.advance(1400);
    settle();
    ASSERT_TRUE(desktop.onOpenPage) << "the boot view installs the hook";
    qx::Navigator* nav = app->navigator();
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(nav->hasRoute("game"));

    // Signed out: the full window comes up, but no page is put over the login screen.
    qx::spawn(desktop.onOpenPage("game"));
    clock.runPending();
    settle();
    EXPECT_TRUE(app->isVisible());
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(gamePages, 0);

    session->signedIn = true;
    session->notify();
    ASSERT_EQ(app->shown(), FirstScreen::home);
    app->hide();
    qx::spawn(desktop.onOpenPage("game"));
    clock.runPending();
    settle();
    EXPECT_TRUE(app->isVisible());
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->top()->objectName(), QStringLiteral("game"));
    EXPECT_EQ(nav->topRoute()->name, "GameModeScreen");
    // An unknown name opens the window and nothing else.
    qx::spawn(desktop.onOpenPage("nope"));
    clock.runPending();
    EXPECT_EQ(nav->depth(), 2);
    app->hide();
}

}  // namespace
