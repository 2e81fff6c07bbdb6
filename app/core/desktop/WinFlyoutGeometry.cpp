/*
 * Computes the flyout's rectangle from the tray icon and the displays, without keeping state.
 * placeOnDisplays picks the display nearest the icon, divides by its scale factor, lets place()
 * set the flyout against the taskbar's side, and scales the result back.
 */
#include "app/core/desktop/WinFlyoutGeometry.h"

#include <algorithm>
#include <array>

namespace qx {

namespace {
struct Centre {
    double x, y;
};
Centre centreOf(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Distance from c to the range, 0 inside it: c = -30 with the range 0 to 1920 gives 30.
double outside(double c, double low, double high) {
    if (c < low) return low - c;
    if (c > high) return c - high;
    return 0;
}

Rect scaled(const Rect& r, double f) { return {r.x * f, r.y * f, r.width * f, r.height * f}; }

// Shrinks the side when both margins do not fit beside it, but not below 1. With a margin of 10,
// say, 300 available and 400 preferred give 280.
double sideLength(double available, double preferred) {
    if (preferred <= available - 2 * WinFlyoutGeometry::kMargin) return preferred;
    return std::clamp(available - 2 * WinFlyoutGeometry::kMargin, 1.0, preferred);
}
}  // namespace

std::size_t WinFlyoutGeometry::chonManHinh(const std::vector<Rect>& areas, const std::optional<Rect>& icon) {
    if (areas.empty() || !icon) return 0;
    const Centre c = centreOf(*icon);
    std::size_t best = 0;
    double bestD = 0;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const Rect& a = areas[i];
        const double dx = outside(c.x, a.x, a.right());
        const double dy = outside(c.y, a.y, a.bottom());
        const double d = dx * dx + dy * dy;
        // Strictly less, so the earlier display wins a tie.
        if (i == 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

TaskbarEdge WinFlyoutGeometry::edgeFor(const Rect& icon, const Rect& area) {
    const Centre c = centreOf(icon);
    // The work area excludes a visible taskbar, so an icon centre beyond one side names the edge:
    // y 1060 with an area ending at 1040 is bottom. At a corner, bottom and top win over the
    // sides.
    if (c.y >= area.bottom()) return TaskbarEdge::bottom;
    if (c.y <= area.y) return TaskbarEdge::top;
    if (c.x >= area.right()) return TaskbarEdge::right;
    if (c.x <= area.x) return TaskbarEdge::left;
    // Inside (taskbar hidden): the nearest side, earlier in this order on a tie.
    const std::array<std::pair<double, TaskbarEdge>, 4> sides{{
        {area.bottom() - c.y, TaskbarEdge::bottom},
        {c.y - area.y, TaskbarEdge::top},
        {area.right() - c.x, TaskbarEdge::right},
        {c.x - area.x, TaskbarEdge::left},
    }};
    auto best = sides[0];
    for (const auto& s : sides)
        if (s.first < best.first) best = s;
    return best.second;
}

double WinFlyoutGeometry::_kep(double value, double low, double high) {
    // std::clamp is undefined when low exceeds high, which happens in an area narrower than its
    // margins.
    if (high < low) return low;
    return std::clamp(value, low, high);
}

Rect WinFlyoutGeometry::place(const std::optional<Rect>& icon, const Rect& area) {
    const double w = sideLength(area.width, kWidth);
    const double h = sideLength(area.height, kHeight);
    const double minX = area.x + kMargin, maxX = area.right() - w - kMargin;
    const double minY = area.y + kMargin, maxY = area.bottom() - h - kMargin;
    // Without an icon the flyout goes to the bottom right corner.
    double x = maxX, y = maxY;
    if (icon) {
        const Centre c = centreOf(*icon);
        switch (edgeFor(*icon, area)) {
            case TaskbarEdge::bottom: x = c.x - w / 2; y = maxY; break;
            case TaskbarEdge::top: x = c.x - w / 2; y = minY; break;
            case TaskbarEdge::left: x = minX; y = c.y - h / 2; break;
            case TaskbarEdge::right: x = maxX; y = c.y - h / 2; break;
        }
    }
    return {_kep(x, minX, maxX), _kep(y, minY, maxY), w, h};
}

Rect WinFlyoutGeometry::visibleArea(const Display& d) {
    // A work area without size keeps its origin and borrows the size of the display's bounds.
    if (d.workArea.width > 0 && d.workArea.height > 0) return d.workArea;
    return {d.workArea.x, d.workArea.y, d.bounds.width, d.bounds.height};
}

Rect WinFlyoutGeometry::placeOnDisplays(const std::vector<Display>& displays, const std::optional<Rect>& icon) {
    if (displays.empty()) return place(icon, kFallbackArea);
    std::vector<Rect> areas;
    areas.reserve(displays.size());
    for (const auto& d : displays) areas.push_back(visibleArea(d));
    const std::size_t i = chonManHinh(areas, icon);
    const double s = displays[i].scaleFactor > 0 ? displays[i].scaleFactor : 1.0;
    std::optional<Rect> logicalIcon;
    // At a factor of 1.5 an area 1920 wide is laid out as 1280, so margins and flyout size grow
    // with the display's scale.
    if (icon) logicalIcon = scaled(*icon, 1 / s);
    return scaled(place(logicalIcon, scaled(areas[i], 1 / s)), s);
}

}  // namespace qx
