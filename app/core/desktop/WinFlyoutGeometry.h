#pragma once
// Where the flyout goes: beside the tray icon, inside the visible area of the
// display that holds it, on the taskbar's side. Pure geometry; rectangles are in
// the one screen space that the tray, the display list and the window share.
#include "platform/ports/DisplayList.h"
#include "platform/ports/Geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace qx {

enum class TaskbarEdge { bottom, top, left, right };

class WinFlyoutGeometry {
public:
    static constexpr double kWidth = 360, kHeight = 560, kMargin = 8;
    static constexpr Rect kFallbackArea{0, 0, 1280, 720};

    // Index of the area nearest to the icon's centre (the first on a tie); 0 without areas or icon.
    static std::size_t chonManHinh(const std::vector<Rect>& areas, const std::optional<Rect>& icon);
    static TaskbarEdge edgeFor(const Rect& icon, const Rect& area);
    static Rect place(const std::optional<Rect>& icon, const Rect& area);
    // low when high < low, else value clamped to [low, high].
    static double _kep(double value, double low, double high);

    // A display's visible area: its work area, or its full bounds when it reports none.
    static Rect visibleArea(const Display& d);
    // The whole placement over the displays: the chosen display's area and the icon
    // are divided by that display's scale (units of the screen space per logical
    // pixel), placed in logical units, and scaled back.
    static Rect placeOnDisplays(const std::vector<Display>& displays, const std::optional<Rect>& icon);
};

}  // namespace qx
