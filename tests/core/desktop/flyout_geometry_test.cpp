// Where the flyout goes: the taskbar side, the clamping, small areas, the
// display choice and the scaled (high DPI) case.
#include "app/core/desktop/WinFlyoutGeometry.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {
// Rectangles written as left, top, right, bottom, as people read screen corners.
Rect ltrb(double l, double t, double r, double b) { return {l, t, r - l, b - t}; }
Rect iconAt(double cx, double cy, double size = 24) { return {cx - size / 2, cy - size / 2, size, size}; }
std::string show(const Rect& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.right()) + "," +
           std::to_string(r.bottom()) + ")";
}
Display display(Rect work, double scale = 1.0) { return {"d", "d", work, work, scale}; }
}  // namespace

TEST(WinFlyoutGeometry, PlacementTable) {
    struct Case {
        const char* what;
        std::optional<Rect> icon;
        Rect area;
        Rect want;
    } cases[] = {
        {"bottom, clamped to maxX", iconAt(1800, 1060), ltrb(0, 0, 1920, 1040), ltrb(1552, 472, 1912, 1032)},
        {"bottom, centred on icon", iconAt(1000, 1060), ltrb(0, 0, 1920, 1040), ltrb(820, 472, 1180, 1032)},
        {"left, clamped to maxY", iconAt(24, 900), ltrb(48, 0, 1920, 1080), ltrb(56, 512, 416, 1072)},
        {"top", iconAt(1000, 10), ltrb(0, 40, 1920, 1080), ltrb(820, 48, 1180, 608)},
        {"right", iconAt(1900, 500), ltrb(0, 0, 1880, 1080), ltrb(1512, 220, 1872, 780)},
        {"no icon: bottom-right", std::nullopt, ltrb(0, 0, 1920, 1040), ltrb(1552, 472, 1912, 1032)},
        {"300 wide", iconAt(150, 1060), ltrb(0, 0, 300, 1040), ltrb(8, 472, 292, 1032)},
        {"10 wide", iconAt(5, 1060), ltrb(100, 0, 110, 1040), ltrb(108, 472, 109, 1032)},
    };
    for (const auto& c : cases) EXPECT_EQ(show(WinFlyoutGeometry::place(c.icon, c.area)), show(c.want)) << c.what;
}

TEST(WinFlyoutGeometry, EdgeOfAnIconInsideTheArea) {
    const Rect area = ltrb(0, 0, 1920, 1080);
    EXPECT_EQ(WinFlyoutGeometry::edgeFor(iconAt(1915, 980), area), TaskbarEdge::right);
    EXPECT_EQ(WinFlyoutGeometry::edgeFor(iconAt(1820, 980), area), TaskbarEdge::bottom);  // a tie: bottom
    EXPECT_EQ(WinFlyoutGeometry::edgeFor(iconAt(5, 540), area), TaskbarEdge::left);
    EXPECT_EQ(WinFlyoutGeometry::edgeFor(iconAt(960, 3), area), TaskbarEdge::top);
    // On the edge line counts as outside.
    EXPECT_EQ(WinFlyoutGeometry::edgeFor(iconAt(960, 1080), area), TaskbarEdge::bottom);
    EXPECT_EQ(WinFlyoutGeometry::edgeFor(iconAt(1920, 540), area), TaskbarEdge::right);
}

TEST(WinFlyoutGeometry, ClampWithAnEmptyRangeGivesLow) {
    EXPECT_EQ(WinFlyoutGeometry::_kep(5, 10, 3), 10);
    EXPECT_EQ(WinFlyoutGeometry::_kep(5, 1, 3), 3);
    EXPECT_EQ(WinFlyoutGeometry::_kep(-5, 1, 3), 1);
}

TEST(WinFlyoutGeometry, DisplayChoice) {
    const std::vector<Rect> two{ltrb(0, 0, 1920, 1040), ltrb(1920, 0, 3840, 1040)};
    EXPECT_EQ(WinFlyoutGeometry::chonManHinh(two, iconAt(3000, 1060)), 1u);
    EXPECT_EQ(WinFlyoutGeometry::chonManHinh(two, iconAt(100, 1060)), 0u);
    EXPECT_EQ(WinFlyoutGeometry::chonManHinh(two, std::nullopt), 0u);
    EXPECT_EQ(WinFlyoutGeometry::chonManHinh({}, iconAt(1, 1)), 0u);
    // Outside both: the nearer, the first on a tie.
    const std::vector<Rect> apart{ltrb(0, 0, 1000, 1000), ltrb(2000, 0, 3000, 1000)};
    EXPECT_EQ(WinFlyoutGeometry::chonManHinh(apart, iconAt(1600, 500)), 1u);
    EXPECT_EQ(WinFlyoutGeometry::chonManHinh(apart, iconAt(1500, 500)), 0u);
}

TEST(WinFlyoutGeometry, OnDisplays) {
    // No displays: the fallback area.
    EXPECT_EQ(show(WinFlyoutGeometry::placeOnDisplays({}, std::nullopt)), show(ltrb(912, 152, 1272, 712)));
    // No icon: the first display's bottom-right corner.
    const std::vector<Display> two{display(ltrb(0, 0, 1920, 1040)), display(ltrb(1920, 0, 3840, 1040))};
    EXPECT_EQ(show(WinFlyoutGeometry::placeOnDisplays(two, std::nullopt)), show(ltrb(1552, 472, 1912, 1032)));
    // Icon on the second: its area.
    EXPECT_EQ(show(WinFlyoutGeometry::placeOnDisplays(two, iconAt(3000, 1060))), show(ltrb(2820, 472, 3180, 1032)));
    // A display without a work area: its full bounds.
    Display bare{"b", "b", ltrb(0, 0, 1280, 1024), Rect{}, 1.0};
    EXPECT_EQ(show(WinFlyoutGeometry::placeOnDisplays({bare}, std::nullopt)), show(ltrb(912, 456, 1272, 1016)));
}

TEST(WinFlyoutGeometry, HighDpiMonitorInPhysicalPixels) {
    // A 100 % monitor on the left and a 150 % one on the right, in physical pixels.
    const std::vector<Display> displays{display(ltrb(0, 0, 1920, 1040), 1.0),
                                        display(ltrb(1920, 0, 4800, 1548), 1.5)};
    const Rect r = WinFlyoutGeometry::placeOnDisplays(displays, iconAt(4500, 1584, 36));
    EXPECT_EQ(show(r), show(ltrb(4230, 696, 4770, 1536)));
}
