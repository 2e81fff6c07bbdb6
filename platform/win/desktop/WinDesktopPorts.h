#pragma once
// The window-manager, display-list and tray ports on Windows, over the Win32
// window, monitors and tray icon. Every rectangle is in physical pixels: the
// icon's, the monitors' and the window's agree, and each display reports its
// scale so the flyout is sized in logical units.
#include "platform/ports/DisplayList.h"
#include "platform/ports/Tray.h"
#include "platform/ports/WindowManager.h"
#include "platform/win/desktop/DesktopOps.h"

#include <functional>

namespace qx {

class WinWindowManager final : public WindowManager {
public:
    explicit WinWindowManager(win::WindowOps& window);

    QX_WINDOW_MANAGER_OVERRIDES

private:
    win::WindowOps& w_;
};

class WinDisplayList final : public DisplayList {
public:
    using ListMonitors = std::function<std::vector<win::MonitorInfo>()>;
    explicit WinDisplayList(ListMonitors list);
    Task<std::vector<Display>> displays() override;
    Task<Display> primaryDisplay() override;
    Task<Point> cursorScreenPoint() override;

private:
    ListMonitors list_;
};

class WinTray final : public Tray {
public:
    explicit WinTray(win::TrayOps& tray);
    // Failures to load the icon or to add it raise, so the caller's schedule can retry.
    Task<void> setIcon(std::string iconPath, TrayIconLook look) override;
    Task<void> setToolTip(std::string text) override;
    Task<void> setContextMenu(std::vector<TrayMenuItem> items) override;
    Task<void> popUpContextMenu() override;
    Task<std::optional<Rect>> bounds() override;
    Task<void> destroy() override;

private:
    win::TrayOps& t_;
};

}  // namespace qx
