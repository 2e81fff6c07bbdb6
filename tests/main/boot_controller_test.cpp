// The boot view's logic in virtual time: the splash's minimum, the hooks, the
// alive event, the network probe and its watch, the retry, the online steps
// (once), the lifecycle and the first-screen rule.
#include "base/async/Combinators.h"
#include "base/async/Deferred.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/core/startup/BootTrace.h"
#include "app/main/BootController.h"
#include "sim/clock/VirtualClock.h"
#include "tests/main/FakeBootSession.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using qx::BootController;
using qx::BootDeps;
using qx::FirstScreen;
using qx::Lifecycle;
using qx::VpnConn;
using qx::test::FakeBootSession;

constexpr std::int64_t kWatch = BootDeps::kNetWatchMs;

struct BootFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock vclock;
    qx::sim::VirtualClock& clock = *vclock;
    qx::WinDesktop desktop;
    qx::BootTrace trace{clock};
    std::shared_ptr<FakeBootSession> session = std::make_shared<FakeBootSession>(clock);
    std::int64_t bootMs = 300;

    // Each probe takes probeMs and answers the next scripted result (false when none left).
    std::deque<bool> answers;
    std::int64_t probeMs = 100;
    int probes = 0;
    std::vector<std::pair<std::string, qx::EventParams>> events;
    int weakShown = 0;
    std::vector<std::string> recovered;
    std::vector<std::string> pushed;
    int telemetryStarts = 0;
    int changes = 0;
    std::unique_ptr<BootController> boot;

    static qx::Task<std::shared_ptr<qx::BootSession>> bootAfter(qx::Clock* c, std::int64_t ms,
                                                                 std::shared_ptr<FakeBootSession> s) {
        co_await qx::delay(*c, ms);
        co_return std::shared_ptr<qx::BootSession>(s);
    }
    static qx::Task<bool> probeAfter(qx::Clock* c, std::int64_t ms, bool answer) {
        co_await qx::delay(*c, ms);
        co_return answer;
    }

    BootDeps deps() {
        BootDeps d;
        d.clock = &clock;
        d.boot = [this] { return bootAfter(&clock, bootMs, session); };
        d.probe = [this] {
            ++probes;
            bool a = false;
            if (!answers.empty()) {
                a = answers.front();
                answers.pop_front();
            }
            return probeAfter(&clock, probeMs, a);
        };
        d.desktop = &desktop;
        d.trace = &trace;
        d.startTelemetry = [this](qx::WinTelemetry::Sender) { ++telemetryStarts; };
        d.event = [this](const std::string& n, const qx::EventParams& p) { events.emplace_back(n, p); };
        d.weakNetShown = [this] { ++weakShown; };
        d.weakNetRecovered = [this](const std::string& how) { recovered.push_back(how); };
        d.pushPage = [this](const std::string& name) { pushed.push_back(name); };
        return d;
    }

    // A probe or a boot still running at the end completes, so no coroutine is left suspended.
    void TearDown() override {
        boot.reset();
        clock.advance(10 * kWatch);
    }

    void start() {
        boot = std::make_unique<BootController>(deps());
        boot->onChanged = [this] { ++changes; };
        boot->start();
    }
    int onlineRuns() const { return session->count("registerFcm"); }
    int alive() const {
        int n = 0;
        for (auto& e : events) n += e.first == "app_alive";
        return n;
    }
};

TEST(FirstScreen, FirstMatchWins) {
    struct Case {
        bool ready, mustUpdate, loggedIn;
        FirstScreen want;
    } cases[] = {
        {false, true, true, FirstScreen::splash},     {true, true, false, FirstScreen::forceUpdate},
        {true, true, true, FirstScreen::forceUpdate}, {true, false, false, FirstScreen::login},
        {true, false, true, FirstScreen::home},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::firstScreenFor(c.ready, c.mustUpdate, c.loggedIn), c.want)
            << c.ready << c.mustUpdate << c.loggedIn;
}

TEST_F(BootFixture, SplashStaysUntil1400msEvenWhenTheStateIsReadyEarlier) {
    answers = {true};
    start();
    clock.advance(1399);
    EXPECT_FALSE(boot->ready());
    EXPECT_EQ(boot->firstScreen(), FirstScreen::splash);
    EXPECT_FALSE(trace.at("boot_done"));
    clock.advance(1);
    ASSERT_TRUE(boot->ready());
    EXPECT_EQ(trace.at("boot_done"), 1400);
    EXPECT_GE(changes, 1);
}

TEST_F(BootFixture, AStateSlowerThanTheSplashIsWaitedFor) {
    bootMs = 2600;
    start();
    clock.advance(2599);
    EXPECT_FALSE(boot->ready());
    clock.advance(1);
    EXPECT_TRUE(boot->ready());
}

TEST_F(BootFixture, ReadyWiresTheDesktopTelemetryAndTheAliveEvent) {
    answers = {true};
    session->state = VpnConn::connecting;
    session->autoConn = true;
    start();
    clock.advance(1400);
    ASSERT_TRUE(boot->ready());
    EXPECT_EQ(desktop.refreshes(), 1);
    session->notify();
    EXPECT_EQ(desktop.refreshes(), 2);  // a listener of the state
    ASSERT_TRUE(desktop.isConnected && desktop.isAutoConnect && desktop.onQuickConnect && desktop.onDisconnect &&
                desktop.onSetAutoConnect && desktop.onOpenPage);
    EXPECT_TRUE(desktop.isConnected());
    session->state = VpnConn::off;
    EXPECT_FALSE(desktop.isConnected());
    EXPECT_TRUE(desktop.isAutoConnect());
    qx::spawn(desktop.onQuickConnect());
    qx::spawn(desktop.onSetAutoConnect(false));
    clock.runPending();
    EXPECT_EQ(session->count("quickConnect"), 1);
    ASSERT_EQ(session->count("setAutoConnectWin"), 1);
    EXPECT_EQ(session->calls().back().args, "0");
    qx::spawn(desktop.onOpenPage("game"));
    clock.runPending();
    EXPECT_EQ(pushed, std::vector<std::string>{"game"});
    EXPECT_EQ(desktop.mode(), qx::WinWindowMode::full);
    ASSERT_TRUE(session->showWindow);

    EXPECT_EQ(telemetryStarts, 1);
    ASSERT_EQ(alive(), 1);
    EXPECT_EQ(events[0].second, (qx::EventParams{{"connected", 0}, {"proto", "wg"}}));
    session->state = VpnConn::on;
    clock.advance(BootDeps::kAliveEveryMs);
    ASSERT_EQ(alive(), 2);
    EXPECT_EQ(events.back().second["connected"], 1);
    clock.advance(BootDeps::kAliveEveryMs);
    EXPECT_EQ(alive(), 3);
}

TEST_F(BootFixture, TunnelAlreadyUpCountsAsOnlineWithoutAProbeAndTheStepsRunOnce) {
    session->state = VpnConn::on;
    start();
    clock.advance(1400);
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(onlineRuns(), 1);
    EXPECT_EQ(session->count("maybeAutoConnectOnBoot"), 1);
    EXPECT_EQ(session->count("startProfileWatch"), 1);
    EXPECT_EQ(session->count("startHealthWatch"), 1);
    EXPECT_FALSE(boot->weak());
    // Nothing runs them again: a retry, a later probe, a return to the foreground.
    boot->retry();
    clock.advance(5 * kWatch);
    boot->onLifecycle(Lifecycle::resumed);
    clock.advance(kWatch);
    EXPECT_EQ(onlineRuns(), 1);
    EXPECT_EQ(session->count("maybeAutoConnectOnBoot"), 1);
}

TEST_F(BootFixture, OfflineAtStartShowsTheBarAndProbesEvery20sUntilOnlineOnce) {
    answers = {false, false, false, true, true};
    start();
    clock.advance(1400 + probeMs);
    EXPECT_TRUE(boot->weak());
    EXPECT_EQ(weakShown, 1);
    EXPECT_TRUE(boot->netWatchRunning());
    EXPECT_EQ(onlineRuns(), 0);
    EXPECT_EQ(probes, 1);
    clock.advance(kWatch);
    EXPECT_EQ(probes, 2);
    clock.advance(kWatch);
    EXPECT_EQ(probes, 3);
    EXPECT_TRUE(boot->weak());
    clock.advance(kWatch);  // the fourth probe answers
    EXPECT_EQ(probes, 4);
    clock.advance(probeMs);
    EXPECT_FALSE(boot->weak());
    EXPECT_FALSE(boot->netWatchRunning());
    EXPECT_EQ(recovered, std::vector<std::string>{"auto"});
    EXPECT_EQ(onlineRuns(), 1);
    EXPECT_EQ(session->count("maybeAutoConnectOnBoot"), 1);
    EXPECT_EQ(session->count("startProfileWatch"), 1);
    EXPECT_EQ(session->count("startHealthWatch"), 1);
    clock.advance(3 * kWatch);
    EXPECT_EQ(probes, 4);
    EXPECT_EQ(onlineRuns(), 1);
}

TEST_F(BootFixture, TheTunnelComingUpWhileTheProbeRunsCountsAsOnline) {
    answers = {false};
    probeMs = 3000;
    start();
    clock.advance(1400 + 1000);
    session->state = VpnConn::on;
    clock.advance(2000);
    EXPECT_FALSE(boot->weak());
    EXPECT_EQ(onlineRuns(), 1);
}

TEST_F(BootFixture, TwoQuickRetriesMakeOneProbe) {
    answers = {false, true};
    start();
    clock.advance(1400 + probeMs);
    ASSERT_TRUE(boot->weak());
    probeMs = 5000;
    boot->retry();
    EXPECT_TRUE(boot->retrying());
    boot->retry();
    clock.advance(1000);
    boot->retry();
    EXPECT_EQ(probes, 2);
    clock.advance(4000);
    EXPECT_FALSE(boot->retrying());
    EXPECT_FALSE(boot->weak());
    EXPECT_FALSE(boot->netWatchRunning());
    EXPECT_EQ(recovered, std::vector<std::string>{"manual"});
    EXPECT_EQ(onlineRuns(), 1);
}

TEST_F(BootFixture, TheWatchAndARetryShareTheProbeInFlight) {
    answers = {false, true};
    start();
    clock.advance(1400 + probeMs);
    probeMs = 8000;
    clock.advance(kWatch);  // the watch's probe starts
    EXPECT_EQ(probes, 2);
    boot->retry();           // joins it
    EXPECT_EQ(probes, 2);
    clock.advance(8000);
    EXPECT_FALSE(boot->weak());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(onlineRuns(), 1);
}

TEST_F(BootFixture, AFailedRetryKeepsTheBarAndTheWatch) {
    answers = {false, false};
    start();
    clock.advance(1400 + probeMs);
    boot->retry();
    clock.advance(probeMs);
    EXPECT_TRUE(boot->weak());
    EXPECT_FALSE(boot->retrying());
    EXPECT_TRUE(boot->netWatchRunning());
    EXPECT_TRUE(recovered.empty());
}

TEST_F(BootFixture, LifecycleRestsTheWatchWhenMinimisedButNotWhenHiddenInTheTray) {
    start();
    boot->onLifecycle(Lifecycle::resumed);  // before the state exists: only remembered
    EXPECT_EQ(session->count("khiResumeApi"), 0);
    clock.advance(1400 + probeMs);
    ASSERT_TRUE(boot->weak());
    boot->onLifecycle(Lifecycle::minimized);
    EXPECT_FALSE(boot->netWatchRunning());
    const int before = probes;
    clock.advance(3 * kWatch);
    EXPECT_EQ(probes, before);
    // Hidden in the tray (an autostart, the window closed to the tray): the watch runs.
    boot->onLifecycle(Lifecycle::hidden);
    EXPECT_TRUE(boot->netWatchRunning());
    EXPECT_EQ(session->count("khiResumeApi"), 0);
    clock.advance(kWatch);
    EXPECT_EQ(probes, before + 1);

    boot->onLifecycle(Lifecycle::resumed);
    EXPECT_EQ(session->count("khiResumeApi"), 1);
    EXPECT_EQ(session->count("resyncStage"), 1);
    EXPECT_EQ(session->count("startProfileWatch"), 1);
    EXPECT_EQ(session->count("startHealthWatch"), 1);
    EXPECT_TRUE(boot->netWatchRunning());
}

TEST_F(BootFixture, AStartWhileMinimisedProbesOnceAndWaitsForTheForeground) {
    start();
    boot->setLifecycle(Lifecycle::minimized);
    clock.advance(1400 + probeMs);
    EXPECT_TRUE(boot->weak());
    EXPECT_FALSE(boot->netWatchRunning());
    answers = {true};
    boot->onLifecycle(Lifecycle::resumed);
    clock.advance(kWatch + probeMs);
    EXPECT_FALSE(boot->weak());
    EXPECT_EQ(onlineRuns(), 1);
}

TEST_F(BootFixture, MustUpdateWhileSignedOutShowsTheForcedUpdateAndFollowsNotifications) {
    answers = {true};
    session->mustUpdateNow = true;
    start();
    clock.advance(1400);
    EXPECT_EQ(boot->firstScreen(), FirstScreen::forceUpdate);
    session->mustUpdateNow = false;
    EXPECT_EQ(boot->firstScreen(), FirstScreen::login);
    const int before = changes;
    session->signedIn = true;
    session->notify();
    EXPECT_GT(changes, before);
    EXPECT_EQ(boot->firstScreen(), FirstScreen::home);
}

TEST_F(BootFixture, ABuildThatCannotUpdateItselfNeverLocksTheWindowOnTheForcedUpdate) {
    answers = {true};
    session->mustUpdateNow = true;
    boot = std::make_unique<BootController>([this] {
        BootDeps d = deps();
        d.canUpdate = [] { return false; };
        return d;
    }());
    boot->start();
    clock.advance(1400);
    EXPECT_EQ(boot->firstScreen(), FirstScreen::login);
    session->signedIn = true;
    session->notify();
    EXPECT_EQ(boot->firstScreen(), FirstScreen::home);
}

TEST_F(BootFixture, DisposalStopsTheWatchAndForgetsTheHooks) {
    start();
    clock.advance(1400 + probeMs);
    ASSERT_TRUE(boot->netWatchRunning());
    probeMs = 5000;
    boot->retry();  // a probe still running when the view goes
    boot.reset();
    EXPECT_EQ(session->count("stopProfileWatch"), 1);
    EXPECT_EQ(session->listenerCount(), 0u);
    EXPECT_FALSE(desktop.onQuickConnect);
    EXPECT_FALSE(session->showWindow);
    const int before = probes;
    clock.advance(10 * kWatch);
    EXPECT_EQ(probes, before);
    EXPECT_EQ(onlineRuns(), 0);
}

}  // namespace
