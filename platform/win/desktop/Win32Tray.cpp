#include "platform/win/desktop/Win32Tray.h"

#include "platform/win/common/Utf16.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

namespace qx::win {

namespace {
constexpr UINT_PTR kTraySubclassId = 0x515459;  // "QTY"
constexpr wchar_t kMenuOwnerClass[] = L"QuorvexTrayMenuOwner";

void copyTip(const std::wstring& tip, NOTIFYICONDATAW& d) {
    const std::size_t n = std::min(tip.size(), std::size(d.szTip) - 1);
    std::wmemcpy(d.szTip, tip.data(), n);
    d.szTip[n] = L'\0';
}
}  // namespace

Win32Tray::Win32Tray(HWND owner) : owner_(owner) {
    subclassed_ = owner_ && SetWindowSubclass(owner_, SubclassProc, kTraySubclassId, reinterpret_cast<DWORD_PTR>(this));
}

Win32Tray::~Win32Tray() {
    remove();
    if (subclassed_ && IsWindow(owner_)) RemoveWindowSubclass(owner_, SubclassProc, kTraySubclassId);
    if (menuOwner_) DestroyWindow(menuOwner_);
    if (icon_) DestroyIcon(icon_);
}

NOTIFYICONDATAW Win32Tray::base() const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = owner_;
    d.uID = kIconId;
    return d;
}

bool Win32Tray::setIcon(const std::string& iconPath) {
    const std::wstring path = widen(iconPath);
    if (path.empty()) return false;
    auto* icon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
    if (!icon) return false;
    NOTIFYICONDATAW d = base();
    d.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = kCallbackMessage;
    d.hIcon = icon;
    copyTip(tip_, d);
    const BOOL ok = Shell_NotifyIconW(added_ ? NIM_MODIFY : NIM_ADD, &d);
    if (!ok) {
        DestroyIcon(icon);
        return false;
    }
    added_ = true;
    if (icon_) DestroyIcon(icon_);
    icon_ = icon;
    return true;
}

bool Win32Tray::setToolTip(const std::string& text) {
    tip_ = widen(text);
    if (!added_) return true;  // goes in with the icon
    NOTIFYICONDATAW d = base();
    d.uFlags = NIF_TIP;
    copyTip(tip_, d);
    return Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
}

HMENU Win32Tray::buildMenu(const std::vector<NativeMenuItem>& items) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const NativeMenuItem& it = items[i];
        if (it.kind == NativeMenuItem::Kind::Separator) {
            AppendMenuW(menu, MF_SEPARATOR | (it.disabled ? MF_GRAYED : 0), 0, nullptr);
            continue;
        }
        UINT flags = MF_STRING;
        if (it.disabled) flags |= MF_GRAYED;
        if (it.kind == NativeMenuItem::Kind::Checkbox && it.checked) flags |= MF_CHECKED;
        const std::wstring label = widen(it.label);
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(i + 1), label.c_str());
    }
    return menu;
}

HWND Win32Tray::menuOwner() {
    if (menuOwner_) return menuOwner_;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kMenuOwnerClass;
    RegisterClassW(&wc);  // fails harmlessly when already registered
    // A hidden tool window: the menu's foreground owner, never in the taskbar.
    menuOwner_ = CreateWindowExW(WS_EX_TOOLWINDOW, kMenuOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 instance, nullptr);
    return menuOwner_;
}

void Win32Tray::popUpMenu() {
    // Qt's timers run inside the menu's loop and may replace the items meanwhile:
    // the answer comes from the items the person saw.
    const std::vector<NativeMenuItem> shown = items_;
    HMENU menu = buildMenu(shown);
    HWND owner = menuOwner();
    if (!menu || !owner) {
        if (menu) DestroyMenu(menu);
        return;
    }
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close on a click elsewhere.
    SetForegroundWindow(owner);
    const UINT cmd = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x,
                                                      at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (cmd >= 1 && cmd <= shown.size() && onMenuItem) onMenuItem(shown[cmd - 1].key);
}

std::optional<WinRect> Win32Tray::iconRect() const {
    if (!added_) return std::nullopt;
    NOTIFYICONIDENTIFIER id{};
    id.cbSize = sizeof id;
    id.hWnd = owner_;
    id.uID = kIconId;
    RECT r{};
    if (FAILED(Shell_NotifyIconGetRect(&id, &r))) return std::nullopt;
    return WinRect{r.left, r.top, r.right, r.bottom};
}

void Win32Tray::remove() {
    if (!added_) return;
    NOTIFYICONDATAW d = base();
    Shell_NotifyIconW(NIM_DELETE, &d);
    added_ = false;
}

void Win32Tray::onIconMessage(LPARAM lparam) noexcept {
    try {
        switch (LOWORD(lparam)) {
            case WM_LBUTTONDOWN: if (onLeftDown) onLeftDown(); break;
            case WM_LBUTTONUP: if (onLeftUp) onLeftUp(); break;
            case WM_RBUTTONDOWN: if (onRightDown) onRightDown(); break;
            case WM_RBUTTONUP: if (onRightUp) onRightUp(); break;
            default: break;
        }
    } catch (...) {
        // A listener's failure must not cross into the system's message dispatch.
    }
}

LRESULT CALLBACK Win32Tray::SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR self) noexcept {
    auto* tray = reinterpret_cast<Win32Tray*>(self);
    if (message == kCallbackMessage) {
        tray->onIconMessage(lparam);
        return 0;
    }
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, SubclassProc, id);
        tray->subclassed_ = false;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace qx::win
