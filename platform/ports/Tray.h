#pragma once
#include "base/async/Task.h"
#include "platform/ports/Geometry.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/ports/Signal.h"

#include <optional>
#include <string>
#include <vector>

namespace qx {

struct TrayMenuItem {
    enum class Kind { Normal, Separator, Checkbox };
    Kind kind = Kind::Normal;
    std::string key;
    std::string label;
    bool checked = false;
    bool disabled = false;
    bool operator==(const TrayMenuItem&) const = default;
};

// How the icon is to be shown: its size in logical pixels and its place beside a title on
// systems that show one next to the icon. A notification area that sizes and places its icons
// itself (Windows, the Linux stand-in) takes them as given and keeps to its own rules.
struct TrayIconLook {
    enum class Placement { left, right };
    int size = 18;
    Placement placement = Placement::left;
    bool operator==(const TrayIconLook&) const = default;
};

// Tray icon with its context menu.
class Tray : public Plugin {
public:
    virtual Task<void> setIcon(std::string iconPath, TrayIconLook look) = 0;
    virtual Task<void> setToolTip(std::string text) = 0;
    virtual Task<void> setContextMenu(std::vector<TrayMenuItem> items) = 0;
    virtual Task<void> popUpContextMenu() = 0;
    virtual Task<std::optional<Rect>> bounds() = 0;
    virtual Task<void> destroy() = 0;

    Signal<> leftClicked;
    Signal<> rightClicked;
    Signal<std::string> menuItemClicked;  // the item's key
};

}  // namespace qx
