#pragma once
// The tray icon's context menu: the four values it depends on, when it has to be
// set again, and its seven items with their labels in the current language.
#include "platform/ports/Tray.h"

#include <optional>
#include <string>
#include <vector>

namespace qx {

struct TrayMenuState {
    bool connected = false;
    bool autostartOn = false;
    bool autoConnect = false;
    std::string lang;
    bool operator==(const TrayMenuState&) const = default;
};

namespace tray_keys {
inline constexpr const char* kConnect = "connect";
inline constexpr const char* kDisconnect = "disconnect";
inline constexpr const char* kAutostart = "autostart";
inline constexpr const char* kAutoconnect = "autoconnect";
inline constexpr const char* kShow = "show";
inline constexpr const char* kQuit = "quit";
}  // namespace tray_keys

// True when the menu built from `previous` no longer shows `next` (no previous always differs).
bool menuNeedsRebuild(const std::optional<TrayMenuState>& previous, const TrayMenuState& next);

// The items in their order, labels through tr in the current language.
std::vector<TrayMenuItem> buildTrayMenu(const TrayMenuState& state);

}  // namespace qx
