#pragma once
// How the title bar lays out its tab chips in the width it has.
namespace qx::browser {

struct ChipStrip {
    static constexpr double kNewTabRoom = 36;  // the new-tab button after the chips
    static constexpr double kMinChip = 56;
    static constexpr double kMaxChip = 210;
    static constexpr double kLabelFrom = 92;
    static constexpr double kCloseFrom = 110;

    double chipWidth = kMaxChip;  // the slot of one chip (the chip is 4 narrower)
    bool scrolls = false;         // chips and button in a row that scrolls sideways

    // available: the width of the tab area; tabs: how many chips.
    static ChipStrip layout(double available, int tabs);
    static bool showsLabel(double chipWidth) { return chipWidth >= kLabelFrom; }
    static bool showsClose(double chipWidth, bool selected) { return chipWidth >= kCloseFrom || selected; }
};

}  // namespace qx::browser
