// Animations that nobody sees cost nothing: a repeat on a hidden tab, in a hidden
// or minimised window, or while the application is minimised holds no timer of
// the clock, and its view shown again is back in the phase the clock gives.
#include "app/design/Animation.h"
#include "app/design/AppLifecycle.h"
#include "app/design/Motion.h"
#include "app/design/PowerButton.h"
#include "app/design/Seen.h"
#include "app/design/TickerMode.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr std::int64_t kShimmerMs = 1900;

struct SeenFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock clock;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QStackedWidget* tabs = new QStackedWidget(window.get());
    QWidget* first = new QWidget;
    QWidget* second = new QWidget;
    qx::ShimmerText* shimmer = nullptr;
    qx::PowerButton* button = nullptr;

    void SetUp() override {
        qx::AppLifecycle::instance().reset();
        tabs->addWidget(first);
        tabs->addWidget(second);
        auto* col = new QVBoxLayout(first);
        shimmer = new qx::ShimmerText(QStringLiteral("Protected"), QFont(), QColor(0xFF3FA98F), QColor(0xFFEAFFFA),
                                      kShimmerMs);
        button = new qx::PowerButton([] {});
        button->setState(true, true, 0);  // breathing and rippling
        col->addWidget(shimmer);
        col->addWidget(button);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(400, 500);
        tabs->resize(400, 500);
        window->show();
        qx::test::settle();
        clock->advance(400);  // the button's 380 ms change to the on core is over
    }
    void TearDown() override {
        window.reset();
        qx::AppLifecycle::instance().reset();
    }
    // The tab switch of the home shell: the stack shows one page, the others are muted.
    void selectTab(int i) {
        tabs->setCurrentIndex(i);
        qx::TickerMode::setEnabled(first, i == 0);
        qx::TickerMode::setEnabled(second, i == 1);
    }
    bool anyTicking() const {
        return shimmer->controller()->isTicking() || button->breathe()->isTicking() || button->ripple()->isTicking();
    }
    // Where a repeat of this period stands after elapsed ms from its start at 0.
    static double phase(std::int64_t elapsed, std::int64_t period) {
        return double(elapsed % period) / double(period);
    }
};

TEST_F(SeenFixture, AHiddenTabSchedulesNoTickAndResumesInPhase) {
    EXPECT_TRUE(anyTicking());
    EXPECT_GT(clock->pendingTimers(), 0u);
    clock->advance(500);
    selectTab(1);
    EXPECT_FALSE(anyTicking());
    EXPECT_EQ(clock->pendingTimers(), 0u) << "no tick scheduled while the tab is hidden";
    int repaints = 0;
    QObject::connect(shimmer->controller(), &qx::AnimationController::valueChanged, [&] { ++repaints; });
    clock->advance(10'000);
    EXPECT_EQ(repaints, 0);

    selectTab(0);
    EXPECT_TRUE(shimmer->controller()->isTicking());
    EXPECT_TRUE(button->breathe()->isTicking());
    EXPECT_NEAR(shimmer->controller()->value(), phase(clock->elapsed(), kShimmerMs), 1e-9)
        << "back where the clock has it, as if it had run all along";
    clock->advance(qx::ShimmerText::kFrameMs + 1);
    EXPECT_GT(repaints, 0);
}

TEST_F(SeenFixture, AMutedTabThatIsStillShownSchedulesNoTick) {
    // The flyout mode mutes the screens it keeps mounted below it.
    qx::TickerMode::setEnabled(first, false);
    EXPECT_EQ(clock->pendingTimers(), 0u);
    qx::TickerMode::setEnabled(first, true);
    EXPECT_TRUE(anyTicking());
}

TEST_F(SeenFixture, AHiddenOrMinimisedWindowAndAMinimisedApplicationScheduleNoTick) {
    window->hide();
    EXPECT_EQ(clock->pendingTimers(), 0u) << "hidden to the tray";
    clock->advance(3'210);
    window->show();
    qx::test::settle();
    EXPECT_TRUE(anyTicking());
    EXPECT_NEAR(shimmer->controller()->value(), phase(clock->elapsed(), kShimmerMs), 1e-9);

    window->showMinimized();
    qx::test::settle();
    ASSERT_TRUE(window->isMinimized());
    EXPECT_EQ(clock->pendingTimers(), 0u) << "a minimised window";
    window->showNormal();
    qx::test::settle();
    EXPECT_TRUE(anyTicking());

    qx::AppLifecycle::instance().set(qx::Lifecycle::minimized);
    EXPECT_EQ(clock->pendingTimers(), 0u);
    qx::AppLifecycle::instance().set(qx::Lifecycle::resumed);
    EXPECT_TRUE(anyTicking());
}

TEST_F(SeenFixture, RunsToATargetAndStoppedRepeatsAreLeftAlone) {
    selectTab(1);
    // A run to a target ends by itself (others wait for its end): it ticks also unseen.
    auto* fade = new qx::AnimationController(300, first);
    int finished = 0;
    QObject::connect(fade, &qx::AnimationController::finished, [&] { ++finished; });
    fade->forward();
    EXPECT_TRUE(fade->isTicking());
    clock->advance(320);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(clock->pendingTimers(), 0u);
    // A repeat stopped while hidden stays stopped when shown.
    button->setState(true, false, 0);
    selectTab(0);
    EXPECT_FALSE(button->ripple()->isTicking());
    EXPECT_TRUE(button->breathe()->isTicking());
}

TEST_F(SeenFixture, OneFrameTimerForEveryMovingController) {
    // Shimmer, breath and ripple move together: one timer wakes the loop each frame.
    EXPECT_EQ(clock->pendingTimers(), 1u);
}

TEST_F(SeenFixture, ASeenTimerTicksWhileSeenAndAtOnceWhenSeenAgain) {
    int ticks = 0;
    qx::SeenTimer t(shimmer, *clock, 1000, [&] { ++ticks; });
    EXPECT_FALSE(t.ticking()) << "not started";
    t.start();
    clock->advance(2000);
    EXPECT_EQ(ticks, 2);
    selectTab(1);
    EXPECT_FALSE(t.ticking());
    clock->advance(5000);
    EXPECT_EQ(ticks, 2);
    selectTab(0);
    EXPECT_EQ(ticks, 3) << "brought up to date at once";
    clock->advance(1000);
    EXPECT_EQ(ticks, 4);
    t.stop();
    selectTab(1);
    selectTab(0);
    EXPECT_EQ(ticks, 4) << "stopped: not started again by being seen";
    EXPECT_FALSE(t.ticking());
}

}  // namespace
