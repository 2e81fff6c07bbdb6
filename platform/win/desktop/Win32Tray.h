#pragma once
// The notification-area icon under the runner's window with identifier 0 (what
// the icon check asks for), its context menu shown with TrackPopupMenu from a
// hidden owner window of its own (so the main window gets no focus event), and
// the icon's mouse events taken from the main window's messages. UI thread only.
#include "platform/win/desktop/DesktopOps.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx::win {

class Win32Tray final : public TrayOps {
public:
    static constexpr UINT kIconId = 0;
    static constexpr UINT kCallbackMessage = WM_APP + 0x52;

    explicit Win32Tray(HWND owner);
    ~Win32Tray();
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

    // Loads the icon file and adds the icon when it is not there (else replaces the
    // picture). False when the file cannot be loaded or the shell refuses the icon.
    bool setIcon(const std::string& iconPath) override;
    bool setToolTip(const std::string& text) override;
    void setMenu(std::vector<NativeMenuItem> items) override { items_ = std::move(items); }
    const std::vector<NativeMenuItem>& menu() const { return items_; }
    // Shows the menu at the pointer and reports the chosen item through onMenuItem.
    void popUpMenu() override;
    std::optional<WinRect> iconRect() const override;
    void remove() override;
    bool isAdded() const { return added_; }

    // The popup menu for these items; command identifiers are index + 1. The caller destroys it.
    static HMENU buildMenu(const std::vector<NativeMenuItem>& items);

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                         UINT_PTR id, DWORD_PTR self) noexcept;
    void onIconMessage(LPARAM lparam) noexcept;
    NOTIFYICONDATAW base() const;
    HWND menuOwner();

    HWND owner_;
    HWND menuOwner_ = nullptr;
    HICON icon_ = nullptr;
    std::wstring tip_;
    bool added_ = false;
    bool subclassed_ = false;
    std::vector<NativeMenuItem> items_;
};

}  // namespace qx::win
