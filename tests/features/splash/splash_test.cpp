// The splash: its look at given controller values, one screen view however long
// it shows, the tagline in the language chosen at start.
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/telemetry/Analytics.h"
#include "app/design/Animation.h"
#include "app/features/splash/SplashScreen.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/RecordingScreenViews.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SplashLook, DotsBrightenOneAfterAnother) {
    const auto at0 = qx::splashLook(0, 1);
    EXPECT_DOUBLE_EQ(at0.dotOpacity[0], 0.25);
    EXPECT_DOUBLE_EQ(at0.dotOpacity[1], 0.25 + 0.6 * qx::curves::easeInOut(0.44));
    EXPECT_DOUBLE_EQ(at0.dotOpacity[2], 0.25 + 0.6 * qx::curves::easeInOut(0.88));
    // m = (glow + 0.22 i) mod 1, folded at 0.5: dot 0 is brightest at glow 0.5, dot 2 at 0.06.
    EXPECT_NEAR(qx::splashLook(0.5, 1).dotOpacity[0], 0.85, 1e-12);
    EXPECT_NEAR(qx::splashLook(0.06, 1).dotOpacity[2], 0.85, 1e-12);
    EXPECT_NEAR(qx::splashLook(0.7, 1).dotOpacity[0], 0.25 + 0.6 * qx::curves::easeInOut(0.6), 1e-12);
}

TEST(SplashLook, GlowSwellsAndTheNameFadesIn) {
    const auto low = qx::splashLook(0, 0);
    EXPECT_DOUBLE_EQ(low.glowOpacity, 0.12);
    EXPECT_DOUBLE_EQ(low.glowSpread, 2);
    EXPECT_DOUBLE_EQ(low.glowBlur, 36);
    EXPECT_DOUBLE_EQ(low.nameOpacity, 0);
    const auto high = qx::splashLook(1, 1);
    EXPECT_NEAR(high.glowOpacity, 0.32, 1e-12);
    EXPECT_NEAR(high.glowSpread, 8, 1e-12);
    EXPECT_NEAR(high.glowBlur, 60, 1e-12);
    EXPECT_DOUBLE_EQ(high.nameOpacity, 1);
    EXPECT_NEAR(qx::splashLook(0.5, 0.5).glowOpacity, 0.22, 1e-9);  // ease-in-out is symmetric
}

TEST(SplashScreen, AnimatesOneScreenViewAndTheChosenLanguage) {
    qx::sim::ScopedVirtualClock clock;
    auto views = std::make_shared<qx::sim::RecordingScreenViews>();
    qx::Analytics::enable(views);
    qx::setGLang("fr");
    {
        qx::SplashScreen splash;
        splash.resize(420, 760);
        splash.show();
        EXPECT_EQ(splash.tagline(), QString::fromUtf8(qx::tr("tagline").data()));
        EXPECT_TRUE(splash.glow()->isAnimating());
        EXPECT_TRUE(splash.shim()->isAnimating());
        EXPECT_EQ(splash.shim()->duration(), 1700);
        EXPECT_EQ(splash.glow()->duration(), 1600);
        clock->advance(650);
        EXPECT_DOUBLE_EQ(splash.intro()->value(), 1.0);
        clock->advance(16);
        EXPECT_FALSE(splash.intro()->isAnimating());
        clock->advance(1600 - 16);  // the glow went up, and comes back down
        EXPECT_NEAR(splash.glow()->value(), 1.0 - 650.0 / 1600.0, 0.02);
        clock->advance(60'000);
        EXPECT_TRUE(splash.glow()->isAnimating());
        // Logo centred, dots centred at 94 % of the height.
        EXPECT_EQ(splash.logoRect().width(), qx::SplashScreen::kLogo);
        EXPECT_EQ(splash.logoRect().center().x(), 210 - 1);
        EXPECT_NEAR(splash.dotsRect().center().y(), 0.94 * 760, 2);
    }
    EXPECT_EQ(views->screens, std::vector<std::string>{"splash"});
    qx::Analytics::enable(nullptr);
    qx::setGLang("vi");
}

}  // namespace
