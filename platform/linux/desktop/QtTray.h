#pragma once
// The tray port over QSystemTrayIcon, where the desktop has a notification area:
// the icon's left click and context request become the port's events, and the
// menu is our own, popped up at the pointer when asked.
#include "platform/ports/Tray.h"

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace qx {

class QtTray final : public Tray {
public:
    QtTray();
    ~QtTray() override;

    Task<void> setIcon(std::string iconPath, TrayIconLook look) override;
    Task<void> setToolTip(std::string text) override;
    Task<void> setContextMenu(std::vector<TrayMenuItem> items) override;
    Task<void> popUpContextMenu() override;
    Task<std::optional<Rect>> bounds() override;
    Task<void> destroy() override;

    static bool available();

private:
    void makeIcon();
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    std::string toolTip_;
};

}  // namespace qx
