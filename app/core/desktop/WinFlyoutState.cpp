/*
 * Decides what tray clicks, blurs and focus do to the window, from its mode, two instants and a
 * count of running changes. The caller pairs beginTransition with endTransition; while a change
 * runs, clicks, blurs and focus have no effect. A hide reads the old mode before overwriting it,
 * because only a blur of the flyout is remembered.
 */
#include "app/core/desktop/WinFlyoutState.h"

namespace qx {

namespace {
bool atLeast(const std::optional<WinFlyoutState::Instant>& since, WinFlyoutState::Instant now,
             WinFlyoutState::Instant us) {
    // An unset instant counts as long enough ago.
    return !since || now - *since >= us;
}
}  // namespace

int WinFlyoutState::beginTransition() {
    ++inFlight;
    return ++generation;
}

void WinFlyoutState::endTransition() {
    if (inFlight > 0) --inFlight;
}

void WinFlyoutState::opened(Instant now) {
    mode = WinWindowMode::flyout;
    openedAt = now;
    blurHiddenAt.reset();
}

void WinFlyoutState::hidden(Instant now, bool fromBlur) {
    if (fromBlur && mode == WinWindowMode::flyout)
        blurHiddenAt = now;
    else
        blurHiddenAt.reset();
    mode = WinWindowMode::hidden;
}

void WinFlyoutState::full() {
    mode = WinWindowMode::full;
    blurHiddenAt.reset();
}

TrayClickAction WinFlyoutState::onTrayClick(Instant now) {
    if (inFlight >= 1) return TrayClickAction::ignore;
    if (mode == WinWindowMode::flyout)
        return atLeast(openedAt, now, kTrayClickAfterOpenUs) ? TrayClickAction::hide : TrayClickAction::ignore;
    // The click that follows a blur-hide of the flyout closed it already.
    if (atLeast(blurHiddenAt, now, kReopenAfterBlurUs)) return TrayClickAction::openFlyout;
    // A click 200 ms after the blur is ignored and uses up the instant, so the next click opens
    // the flyout.
    blurHiddenAt.reset();
    return TrayClickAction::ignore;
}

bool WinFlyoutState::shouldHideOnBlur(Instant now) const {
    return inFlight == 0 && mode == WinWindowMode::flyout && openedAt && now - *openedAt >= kBlurAfterOpenUs;
}

bool WinFlyoutState::handleFocusWhileHidden() {
    if (inFlight != 0 || mode != WinWindowMode::hidden) return false;
    full();
    return true;
}

}  // namespace qx
