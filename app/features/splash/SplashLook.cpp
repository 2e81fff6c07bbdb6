/*
 * Maps the two controller values to one frame's opacities and sizes, keeping no state.
 */
#include "app/features/splash/SplashLook.h"

#include "app/design/Animation.h"

#include <cmath>

namespace qx {

SplashLook splashLook(double glow, double intro) {
    SplashLook l;
    const double g = curves::easeInOut(glow);
    l.glowOpacity = 0.12 + 0.2 * g;
    l.glowSpread = 2 + 6 * g;
    l.glowBlur = 36 + 24 * g;
    l.nameOpacity = curves::easeOut(intro);
    for (int i = 0; i < 3; ++i) {
        double m = std::fmod(glow + 0.22 * i, 1.0);
        // Folds the phase so it rises and falls: 0.72 becomes 0.28, and 0.5 is the brightest.
        if (m >= 0.5) m = 1 - m;
        l.dotOpacity[i] = 0.25 + 0.6 * curves::easeInOut(2 * m);
    }
    return l;
}

}  // namespace qx
