#pragma once
// Logical units to pixels at a monitor's DPI (96 DPI = scale 1).

namespace qx::runner {

inline constexpr unsigned kBaseDpi = 96;

inline double ScaleFactorForDpi(unsigned dpi) { return dpi / static_cast<double>(kBaseDpi); }

// Truncated toward zero, as the window's origin and size are.
inline int ScaleForDpi(int logical, double scaleFactor) { return static_cast<int>(logical * scaleFactor); }

}  // namespace qx::runner
