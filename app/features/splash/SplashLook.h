#pragma once
// What one frame of the splash draws, from its three controllers' values (pure).
namespace qx {

struct SplashLook {
    double glowOpacity = 0;  // accent shadow around the logo
    double glowSpread = 0;   // px
    double glowBlur = 0;     // px
    double nameOpacity = 0;  // the name block and the dots fade in together
    double dotOpacity[3] = {0, 0, 0};
};

// glow: the 1600 ms up-and-down controller; intro: the 650 ms run-once controller.
SplashLook splashLook(double glow, double intro);

}  // namespace qx
