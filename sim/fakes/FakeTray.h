#pragma once
#include "platform/ports/Tray.h"
#include "sim/fakes/Scripted.h"

namespace qx::sim {

class FakeTray final : public Tray, public Scripted {
public:
    using Scripted::Scripted;
    std::string icon;
    std::optional<TrayIconLook> look;
    std::string toolTip;
    std::vector<TrayMenuItem> menu;
    std::optional<Rect> iconBounds = Rect{1800, 1040, 24, 24};
    bool destroyed = false;

    Task<void> setIcon(std::string path, TrayIconLook how) override {
        co_await enter("setIcon", path);
        icon = std::move(path);
        look = how;
    }
    Task<void> setToolTip(std::string text) override {
        co_await enter("setToolTip", text);
        toolTip = std::move(text);
    }
    Task<void> setContextMenu(std::vector<TrayMenuItem> items) override {
        co_await enter("setContextMenu", std::to_string(items.size()));
        menu = std::move(items);
    }
    Task<void> popUpContextMenu() override { co_await enter("popUpContextMenu"); }
    Task<std::optional<Rect>> bounds() override {
        co_await enter("bounds");
        co_return iconBounds;
    }
    Task<void> destroy() override {
        co_await enter("destroy");
        destroyed = true;
    }
};

}  // namespace qx::sim
