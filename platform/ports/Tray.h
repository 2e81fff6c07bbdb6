#pragma once
#include "app/core/async/Task.h"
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

// Tray icon with its context menu.
class Tray : public Plugin {
public:
    virtual Task<void> setIcon(std::string iconPath) = 0;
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
