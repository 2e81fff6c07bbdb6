#pragma once
// The bookkeeping of the window's mode changes: which mode the newest change aims
// at, when the flyout opened or was hidden by a blur, how many changes still run
// and the newest change's ticket. Pure: instants are monotonic microseconds
// handed in by the caller.
#include "app/core/desktop/WinWindowMode.h"

#include <cstdint>
#include <optional>

namespace qx {

class WinFlyoutState {
public:
    using Instant = std::int64_t;  // monotonic microseconds

    static constexpr Instant kTrayClickAfterOpenUs = 500'000;
    static constexpr Instant kReopenAfterBlurUs = 400'000;
    static constexpr Instant kBlurAfterOpenUs = 300'000;

    WinWindowMode mode = WinWindowMode::full;
    std::optional<Instant> openedAt;
    std::optional<Instant> blurHiddenAt;
    int inFlight = 0;
    int generation = 0;
    bool flyoutChrome = false;

    // A change begins: gives its ticket.
    int beginTransition();
    void endTransition();
    bool isCurrent(int ticket) const { return generation == ticket; }

    void opened(Instant now);
    void hidden(Instant now, bool fromBlur);
    void full();

    // A left click on the tray icon (may clear blurHiddenAt).
    TrayClickAction onTrayClick(Instant now);
    bool shouldHideOnBlur(Instant now) const;
    // The window got the focus while hidden and no change runs: it is full again.
    bool handleFocusWhileHidden();
};

}  // namespace qx
