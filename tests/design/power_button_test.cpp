// The power button's look, animations and taps; the kit's motion pieces and
// linear progress bar; QR matrices.
#include "app/core/qr/QrEncoder.h"
#include "app/design/Animation.h"
#include "app/design/LinearProgress.h"
#include "app/design/Motion.h"
#include "app/design/PowerButton.h"
#include "app/design/TickerMode.h"
#include "sim/fakes/RecordingHaptics.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>

using qx::test::mouse;

// A percentage needs progress strictly above 0.01, so 0.01 itself still counts as unknown. Above
// that it is rounded to whole percent, halves upwards: 0.625 gives 62.5 and so 63%, 0.994 gives
// 99%, 0.995 gives 100%. Values over 1 are held at 100%.
TEST(PowerButtonLook, PercentTextAndTheIndeterminateThreshold) {
    struct Case {
        double progress;
        bool determinate;
        // Null stands for no percentage at all, which is different from an empty text.
        const char* text;
    } cases[] = {
        {0.0, false, nullptr}, {0.004, false, nullptr}, {0.01, false, nullptr}, {0.0101, true, "1%"},
        {0.625, true, "63%"},  {0.994, true, "99%"},    {0.995, true, "100%"},  {1.7, true, "100%"},
    };
    for (const auto& c : cases) {
        const auto l = qx::powerButtonLook(false, true, c.progress, 0, 0);
        EXPECT_EQ(l.determinate, c.determinate) << c.progress;
        EXPECT_EQ(l.percent.has_value(), c.text != nullptr) << c.progress;
        if (c.text) {
            EXPECT_EQ(*l.percent, QString::fromLatin1(c.text));
        }
    }
    // The progress value keeps its full precision; rounding touches the text alone.
    EXPECT_DOUBLE_EQ(qx::powerButtonLook(false, true, 0.625, 0, 0).progressValue, 0.625);
    EXPECT_FALSE(qx::powerButtonLook(false, false, 0.625, 0, 0).percent.has_value());  // not busy: no text
}

// The last two arguments are the positions of the breathing and ripple animations, from 0 to 1.
// Both opacities rise linearly with the breath: at 0.7 the ring has 0.32 + 0.21 = 0.53 and the
// glow 0.22 + 0.196 = 0.416.
TEST(PowerButtonLook, BreathAndRipplePhases) {
    auto l = qx::powerButtonLook(true, false, 0, 0.4, 0);
    EXPECT_DOUBLE_EQ(l.breath, 0.7);
    EXPECT_DOUBLE_EQ(l.outerRingOpacity, 0.32 + 0.3 * 0.7);
    EXPECT_DOUBLE_EQ(l.outerGlowOpacity, 0.22 + 0.28 * 0.7);
    l = qx::powerButtonLook(false, true, 0, 0.4, 0.7);
    // While off, the breathing position of 0.4 is ignored and the glow is fully gone, without its
    // base of 0.22.
    EXPECT_DOUBLE_EQ(l.breath, 0);
    EXPECT_DOUBLE_EQ(l.outerGlowOpacity, 0);
    // The second ripple runs half a cycle from the first: 0.7 + 0.5 = 1.2, which wraps to 0.2. The
    // ring turns once per cycle, so 0.7 of 360 degrees is 252.
    EXPECT_NEAR(l.ripplePhase[0], 0.7, 1e-12);
    EXPECT_NEAR(l.ripplePhase[1], 0.2, 1e-12);
    EXPECT_NEAR(l.ringRotationDeg, 252, 1e-9);
}

// The clock is declared first, so the button's animations are created on virtual time and are
// destroyed before it. The haptics recorder likewise outlives the button.
struct PowerFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock clock;
    qx::sim::RecordingHaptics haptics;
    int taps = 0;
    qx::PowerButton button{[this] { ++taps; }};
    // The button gets its natural size first, because the taps are aimed by the position of its
    // box inside the widget.
    void SetUp() override { button.resize(button.sizeHint()); }
    QPointF centre() const { return QRectF(button.boxRect()).center(); }
};

TEST_F(PowerFixture, AnimationsFollowTheState) {
    button.setState(true, false, 0);
    clock->advance(1500);
    EXPECT_GT(button.look().breath, 0.5);
    // Turning off drops the breath at once.
    button.setState(false, false, 0);
    EXPECT_DOUBLE_EQ(button.look().breath, 0);
    EXPECT_FALSE(button.breathe()->isAnimating());
    // Busy ripples stop where they are and go on from there.
    button.setState(false, true, 0);
    clock->advance(600);
    button.setState(false, false, 0);
    // One ripple cycle lasts 1800 ms, so 600 ms is a third of it. The tolerance of 0.02 is 36 ms,
    // which leaves room for steps of whole frames.
    const double phase = button.ripple()->value();
    EXPECT_NEAR(phase, 1.0 / 3, 0.02);
    clock->advance(1000);
    EXPECT_DOUBLE_EQ(button.ripple()->value(), phase);
    button.setState(false, true, 0);
    // Another 300 ms adds a sixth of a cycle to the kept phase; a restart from zero would give a
    // sixth alone and fail.
    clock->advance(300);
    EXPECT_NEAR(button.ripple()->value(), phase + 1.0 / 6, 0.02);
    // The core change takes 380 ms.
    button.setState(true, true, 0.5);
    // Halfway through, the mix must lie strictly between its ends; after 390 ms in all it must
    // have landed exactly on 1.
    clock->advance(190);
    EXPECT_GT(button.coreMix(), 0.1);
    EXPECT_LT(button.coreMix(), 1.0);
    clock->advance(200);
    EXPECT_DOUBLE_EQ(button.coreMix(), 1.0);
    // The same fields again change nothing.
    const bool rippling = button.ripple()->isAnimating();
    // A repeated state must not restart or stop a running animation, since a caller may send the
    // same values many times.
    button.setState(true, true, 0.5);
    EXPECT_EQ(button.ripple()->isAnimating(), rippling);
}

TEST_F(PowerFixture, TapsInEveryLookAndDraggedAwayPressesCallNothing) {
    // Covers the four combinations of on and busy, so a tap counts even while the button is busy.
    for (auto [on, busy] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
        button.setState(on, busy, 0.3);
        mouse(&button, QEvent::MouseButtonPress, centre());
        // 140 ms is enough for the press to shrink the button fully to 0.94, and the same time
        // after the release brings it back to 1.
        clock->advance(140);
        EXPECT_NEAR(button.pressScale(), 0.94, 1e-9);
        mouse(&button, QEvent::MouseButtonRelease, centre());
        clock->advance(140);
        EXPECT_DOUBLE_EQ(button.pressScale(), 1.0);
    }
    EXPECT_EQ(taps, 4);
    // One haptic call for each of the four taps, all of the same strength.
    EXPECT_EQ(haptics.calls, std::vector<std::string>(4, "medium"));

    mouse(&button, QEvent::MouseButtonPress, centre());
    // The press is still shrinking when the pointer leaves, so this also checks that an unfinished
    // press animation returns to 1.
    clock->advance(70);
    mouse(&button, QEvent::MouseMove, {2, 2});  // out of the 210 px box
    mouse(&button, QEvent::MouseButtonRelease, {2, 2});
    clock->advance(200);
    EXPECT_DOUBLE_EQ(button.pressScale(), 1.0);
    EXPECT_EQ(taps, 4);
    // A press in the glow margin is not a press.
    mouse(&button, QEvent::MouseButtonPress, {5, 5});
    // The point lies inside the widget but outside its box, so neither half of the click may reach
    // the callback.
    mouse(&button, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(taps, 4);
}

TEST(FadeInUp, PlaysOnAVisibleTabAndJumpsToTheEndOnAMutedOne) {
    qx::sim::ScopedVirtualClock clock;
    QWidget tabs;
    auto* shown = new QWidget(&tabs);
    auto* hidden = new QWidget(&tabs);
    // Animations are muted on the parent before the wrapper is built under it, so the wrapper must
    // notice the state of a widget above it.
    qx::TickerMode::setEnabled(hidden, false);
    auto* a = new qx::FadeInUp(new QLabel(QStringLiteral("a")), shown);
    auto* b = new qx::FadeInUp(new QLabel(QStringLiteral("b")), hidden);
    // The slide is a share of the wrapper's height, so a size is needed: 18 % of 50 is a start 9
    // px down.
    a->resize(100, 50);
    b->resize(100, 50);
    EXPECT_DOUBLE_EQ(a->opacity(), 0);  // nothing before the next turn of the loop
    // Advancing by zero turns the loop without passing time. The muted wrapper is already at its
    // end, while the other has just begun.
    clock->advance(0);
    EXPECT_DOUBLE_EQ(b->opacity(), 1);
    EXPECT_DOUBLE_EQ(b->offsetY(), 0);
    // The opacity effect is taken off once the entrance is over, so the child is painted directly
    // again.
    EXPECT_EQ(b->child()->graphicsEffect(), nullptr);
    clock->advance(100);
    EXPECT_GT(a->opacity(), 0.3);
    EXPECT_GT(a->offsetY(), 0);
    EXPECT_LT(a->offsetY(), 0.18 * 50);
    clock->advance(400);
    EXPECT_DOUBLE_EQ(a->opacity(), 1);
    EXPECT_EQ(a->child()->y(), 0);
    // Opening the hidden tab later shows its child in place.
    qx::TickerMode::setEnabled(hidden, true);
    clock->advance(500);
    EXPECT_EQ(b->child()->y(), 0);
}

TEST(FadeInUp, ReplayPlaysAgainInPlaceAndOnAMutedTabJumpsToTheEnd) {
    qx::sim::ScopedVirtualClock clock;
    QWidget tabs;
    auto* shown = new QWidget(&tabs);
    auto* muted = new QWidget(&tabs);
    qx::TickerMode::setEnabled(muted, false);
    auto* a = new qx::FadeInUp(new QLabel(QStringLiteral("a")), shown);
    auto* b = new qx::FadeInUp(new QLabel(QStringLiteral("b")), muted);
    for (auto* f : {a, b}) f->resize(100, 50);
    // The start waits for a turn of the loop, so a zero step begins the entrance and the 500 ms
    // after it carry it to the end.
    clock->advance(0);
    clock->advance(500);
    for (auto* f : {a, b}) {
        ASSERT_DOUBLE_EQ(f->opacity(), 1);
        // Remembers the child to show that a replay reuses the same widget under the same wrapper
        // and does not rebuild it.
        QWidget* child = f->child();
        f->replay();
        EXPECT_EQ(f->child(), child);
        EXPECT_EQ(child->parentWidget(), f);
        EXPECT_DOUBLE_EQ(f->opacity(), 0);  // faded out until the next turn of the loop
    }
    clock->advance(0);
    EXPECT_DOUBLE_EQ(b->opacity(), 1);
    EXPECT_EQ(b->child()->geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(b->child()->graphicsEffect(), nullptr);
    clock->advance(100);
    EXPECT_GT(a->opacity(), 0.3);
    EXPECT_LT(a->opacity(), 1);
    EXPECT_GT(a->child()->y(), 0);
    // The entrance shifts the child without resizing it, so its layout stays the same while it
    // moves.
    EXPECT_EQ(a->child()->size(), QSize(100, 50));
    // A replay while it runs starts it over.
    a->replay();
    EXPECT_DOUBLE_EQ(a->opacity(), 0);
    EXPECT_EQ(a->child()->y(), 9);  // 18 % of 50, rounded
    clock->advance(0);
    clock->advance(500);
    EXPECT_DOUBLE_EQ(a->opacity(), 1);
    EXPECT_EQ(a->child()->geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(a->child()->graphicsEffect(), nullptr);
}

// A list replays its entrance by moving into a fresh wrapper: the old one, still animating, leaves it be.
TEST(FadeInUp, AChildTakenOverByANewWrapperIsMovedOnlyByIt) {
    qx::sim::ScopedVirtualClock clock;
    QWidget page;
    auto* child = new QLabel(QStringLiteral("rows"));
    auto* old = new qx::FadeInUp(child, &page);
    old->resize(100, 30);
    clock->advance(100);  // the old entrance under way
    // The second wrapper takes the child while the first is halfway through, and the first must
    // forget it at once.
    auto* fresh = new qx::FadeInUp(child, &page);
    fresh->resize(300, 400);
    EXPECT_EQ(old->child(), nullptr);
    EXPECT_EQ(fresh->child(), child);
    // Resizing the old wrapper and letting its time run out are its two chances to touch the
    // child. A size of 90 by 20 below would mean it still did.
    old->resize(90, 20);
    clock->advance(600);
    EXPECT_EQ(child->geometry(), QRect(0, 0, 300, 400));
    EXPECT_EQ(child->graphicsEffect(), nullptr);
    // Qt deletes a widget's children with it, so the child must already belong to the new wrapper
    // to survive this.
    delete old;
    EXPECT_EQ(child->parentWidget(), fresh);
}

// Positions are shares of the text's width. At the end the highlight spans 1.2 to 2.2, wholly past
// the text, and it starts centred at -0.7, before it, so the jump back is not seen.
TEST(ShimmerText, HighlightCrossesTheTextOncePerPeriod) {
    auto [from0, to0] = qx::ShimmerText::gradientSpan(0);
    EXPECT_DOUBLE_EQ((from0 + to0) / 2, -0.7);
    auto [from1, to1] = qx::ShimmerText::gradientSpan(1);
    EXPECT_DOUBLE_EQ((from1 + to1) / 2, 1.7);
    EXPECT_DOUBLE_EQ(to1 - from1, 1.0);
    qx::sim::ScopedVirtualClock clock;
    qx::ShimmerText t(QStringLiteral("Protected"), QFont(), QColor(0xFF3FA98F), QColor(0xFFEAFFFA), 1900);
    // Half of the 1900 ms period puts the controller at 0.5, and one whole period more must bring
    // it to the same place.
    clock->advance(950);
    EXPECT_NEAR(t.controller()->value(), 0.5, 0.02);
    clock->advance(1900);
    EXPECT_NEAR(t.controller()->value(), 0.5, 0.02);  // repeats
}

TEST(LinearProgress, SweepsOnlyWhileUnknownAndOnScreen) {
    qx::sim::ScopedVirtualClock clock;
    QWidget window;
    auto* bar = new qx::LinearProgress(&window);
    EXPECT_TRUE(bar->indeterminate());
    clock->advance(500);
    EXPECT_DOUBLE_EQ(bar->sweep(), 0);  // not on screen: still
    window.show();
    clock->advance(qx::LinearProgress::kSweepMs / 2);
    EXPECT_NEAR(bar->sweep(), 0.5, 0.02);
    clock->advance(qx::LinearProgress::kSweepMs);
    EXPECT_NEAR(bar->sweep(), 0.5, 0.02);  // it repeats
    bar->setValue(0.3);  // a known share stops the sweep
    EXPECT_FALSE(bar->indeterminate());
    // Keeps the position at which the sweep stopped; later checks compare with it exactly, since a
    // halted animation must not drift.
    const double at = bar->sweep();
    clock->advance(300);
    EXPECT_DOUBLE_EQ(bar->sweep(), at);
    bar->setValue(7);
    EXPECT_DOUBLE_EQ(bar->value(), 1);  // clamped
    bar->setValue(0);
    window.hide();
    clock->advance(300);
    EXPECT_DOUBLE_EQ(bar->sweep(), at);  // hidden: still again
}

// Module coordinates include the quiet zone of four modules on each side, so a version 1 symbol of
// 21 modules is 29 wide.
TEST(QrEncoder, SmallestVersionLevelLWithQuietZone) {
    const auto m = qx::QrEncoder::encode("hello");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, 1);
    EXPECT_EQ(m->size, 21 + 8);
    // The quiet zone is light; the finder pattern's corner starts right after it.
    for (int i = 0; i < m->size; ++i) {
        EXPECT_FALSE(m->at(i, 0));
        EXPECT_FALSE(m->at(0, i));
        EXPECT_FALSE(m->at(m->size - 1, i));
    }
    EXPECT_TRUE(m->at(4, 4));
    // The finder is 7 modules wide and covers 4 to 10, which puts its centre at 7.
    EXPECT_TRUE(m->at(7, 7));     // finder centre
    EXPECT_FALSE(m->at(5, 5));    // its light ring
    // The last column before the quiet zone is 29 - 4 - 1 = 24, the outer corner of this finder.
    EXPECT_TRUE(m->at(24, 4));    // the top-right finder
    // Level L: 17 bytes fit version 1, 18 need version 2.
    EXPECT_EQ(qx::QrEncoder::encode(std::string(17, 'x'))->version, 1);
    EXPECT_EQ(qx::QrEncoder::encode(std::string(18, 'x'))->version, 2);
    // This text has 31 bytes, and version 2 at level L holds 32.
    EXPECT_EQ(qx::QrEncoder::encode("https://quorvex.app/qr?t=AbC123")->version, 2);
    EXPECT_FALSE(qx::QrEncoder::encode(""));
    EXPECT_FALSE(qx::QrEncoder::encode(std::string(3000, 'x')));  // more than version 40 holds
    // The length is given explicitly because a string built from the bare literal would end at the
    // zero byte. The encoder has to accept that byte as data.
    EXPECT_TRUE(qx::QrEncoder::encode(std::string("a\0b", 3)));
}
