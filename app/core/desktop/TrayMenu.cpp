#include "app/core/desktop/TrayMenu.h"

#include "app/core/i18n/Translate.h"

namespace qx {

bool menuNeedsRebuild(const std::optional<TrayMenuState>& previous, const TrayMenuState& next) {
    return !previous || !(*previous == next);
}

std::vector<TrayMenuItem> buildTrayMenu(const TrayMenuState& s) {
    using K = TrayMenuItem::Kind;
    auto item = [](K kind, std::string key, std::string_view labelKey, bool checked = false) {
        TrayMenuItem i;
        i.kind = kind;
        i.key = std::move(key);
        if (!labelKey.empty()) i.label = std::string(tr(labelKey));
        i.checked = checked;
        i.disabled = kind == K::Separator;
        return i;
    };
    return {
        s.connected ? item(K::Normal, tray_keys::kDisconnect, "tray_disconnect")
                    : item(K::Normal, tray_keys::kConnect, "tray_connect"),
        item(K::Separator, "", ""),
        item(K::Checkbox, tray_keys::kAutostart, "tray_autostart", s.autostartOn),
        item(K::Checkbox, tray_keys::kAutoconnect, "tray_autoconnect", s.autoConnect),
        item(K::Separator, "", ""),
        item(K::Normal, tray_keys::kShow, "tray_open"),
        item(K::Normal, tray_keys::kQuit, "tray_quit"),
    };
}

}  // namespace qx
