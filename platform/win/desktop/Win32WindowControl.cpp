#include "platform/win/desktop/Win32WindowControl.h"
#include "platform/win/desktop/RectOf.h"

#include <commctrl.h>

namespace qx::win {

namespace {
constexpr UINT_PTR kWindowSubclassId = 0x51574d;  // "QWM"
constexpr LONG_PTR kFrameStyles = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

UINT dpiOf(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto fn = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = fn ? fn(window) : 0;
    return dpi ? dpi : 96;
}
}  // namespace

Win32WindowControl::Win32WindowControl(HWND window) : window_(window) {
    subclassed_ = window_ && SetWindowSubclass(window_, SubclassProc, kWindowSubclassId, reinterpret_cast<DWORD_PTR>(this));
    state_ = readState();
}

Win32WindowControl::~Win32WindowControl() {
    if (subclassed_ && IsWindow(window_)) RemoveWindowSubclass(window_, SubclassProc, kWindowSubclassId);
}

void Win32WindowControl::show() { ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW); }
void Win32WindowControl::hide() { ShowWindow(window_, SW_HIDE); }
void Win32WindowControl::focus() {
    SetForegroundWindow(window_);
    // The keys belong to the content the window hosts, not to its frame.
    HWND content = GetWindow(window_, GW_CHILD);
    SetFocus(content ? content : window_);
}
bool Win32WindowControl::isVisible() const { return IsWindowVisible(window_) != FALSE; }
bool Win32WindowControl::isMaximized() const { return IsZoomed(window_) != FALSE; }
void Win32WindowControl::minimize() { ShowWindow(window_, SW_MINIMIZE); }
void Win32WindowControl::maximize() { ShowWindow(window_, SW_MAXIMIZE); }
void Win32WindowControl::unmaximize() { ShowWindow(window_, SW_RESTORE); }

WinRect Win32WindowControl::bounds() const {
    if (!IsIconic(window_)) {
        RECT r{};
        GetWindowRect(window_, &r);
        return fromRect(r);
    }
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    GetWindowPlacement(window_, &p);
    WinRect r = fromRect(p.rcNormalPosition);
    // The normal placement of a window with a taskbar button is in work-area
    // coordinates: move it back to the screen.
    if (!(GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (GetMonitorInfoW(MonitorFromRect(&p.rcNormalPosition, MONITOR_DEFAULTTONEAREST), &mi)) {
            const int dx = mi.rcWork.left - mi.rcMonitor.left, dy = mi.rcWork.top - mi.rcMonitor.top;
            r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
        }
    }
    return r;
}

void Win32WindowControl::place(HWND after, int x, int y, int width, int height, UINT flags) {
    ++placing_;
    if (!(flags & SWP_NOSIZE)) placingSize_ = SIZE{width, height};
    SetWindowPos(window_, after, x, y, width, height, flags);
    if (--placing_ == 0) placingSize_.reset();
}

void Win32WindowControl::setBounds(const WinRect& r) {
    if (IsIconic(window_) || IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
    place(nullptr, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowControl::setSize(int width, int height) {
    const UINT dpi = dpiOf(window_);
    place(nullptr, 0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96),
          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

double Win32WindowControl::scale() const { return dpiOf(window_) / 96.0; }

void Win32WindowControl::startDragging() {
    // The system's own move loop, as a press on the caption starts it.
    ReleaseCapture();
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void Win32WindowControl::center() {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &mi)) return;
    const WinRect r = bounds();
    const RECT& w = mi.rcWork;
    const int x = w.left + ((w.right - w.left) - r.width()) / 2;
    const int y = w.top + ((w.bottom - w.top) - r.height()) / 2;
    place(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowControl::frameChanged() {
    place(nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowControl::setFrameless() {
    SetWindowLongPtrW(window_, GWL_STYLE, GetWindowLongPtrW(window_, GWL_STYLE) & ~kFrameStyles);
    frameChanged();
}

void Win32WindowControl::setHiddenTitleBar() {
    // The caption (and its buttons) goes; the sizing border and the minimise and
    // maximise abilities stay, so the window still resizes, snaps and minimises
    // from its taskbar button.
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    SetWindowLongPtrW(window_, GWL_STYLE,
                      (style & ~(WS_CAPTION | WS_SYSMENU)) | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    frameChanged();
}

void Win32WindowControl::setNormalTitleBar() {
    SetWindowLongPtrW(window_, GWL_STYLE, GetWindowLongPtrW(window_, GWL_STYLE) | WS_OVERLAPPEDWINDOW);
    frameChanged();
}

void Win32WindowControl::setAlwaysOnTop(bool on) {
    place(on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32WindowControl::setSkipTaskbar(bool skip) {
    LONG_PTR ex = GetWindowLongPtrW(window_, GWL_EXSTYLE);
    const LONG_PTR want = skip ? ((ex | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW) : (ex & ~WS_EX_TOOLWINDOW);
    if (want == ex) return;
    // The taskbar reads the style when the window is shown: re-show a visible one.
    const bool visible = isVisible();
    if (visible) ShowWindow(window_, SW_HIDE);
    SetWindowLongPtrW(window_, GWL_EXSTYLE, want);
    frameChanged();
    if (visible) ShowWindow(window_, SW_SHOWNA);
}

void Win32WindowControl::destroyLater() { PostMessageW(window_, kDestroyMessage, 0, 0); }

LRESULT CALLBACK Win32WindowControl::SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                  UINT_PTR id, DWORD_PTR self) noexcept {
    bool handled = false;
    const LRESULT r = reinterpret_cast<Win32WindowControl*>(self)->onMessage(message, wparam, lparam, handled);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, SubclassProc, id);
        reinterpret_cast<Win32WindowControl*>(self)->subclassed_ = false;
    }
    return handled ? r : DefSubclassProc(window, message, wparam, lparam);
}

Win32WindowControl::State Win32WindowControl::readState() const {
    return State{IsWindowVisible(window_) != FALSE, IsIconic(window_) != FALSE, IsZoomed(window_) != FALSE};
}

void Win32WindowControl::noteState(State next) {
    if (next == state_) return;
    state_ = next;
    if (onState) onState(next);
}

LRESULT Win32WindowControl::onMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) noexcept {
    try {
        switch (message) {
            case WM_SHOWWINDOW:
                // Sent before the change: the message says what it will be. A non-zero
                // lParam is about an owner or another window, not a call on this one.
                if (lparam == 0) {
                    State next = state_;
                    next.visible = wparam != FALSE;
                    noteState(next);
                }
                break;
            case WM_WINDOWPOSCHANGED: {
                // After the change; SetWindowPos can show or hide without WM_SHOWWINDOW.
                const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
                State next = readState();
                if (pos && (pos->flags & SWP_SHOWWINDOW)) next.visible = true;
                if (pos && (pos->flags & SWP_HIDEWINDOW)) next.visible = false;
                noteState(next);
                break;
            }
            case WM_SIZE:
                if (wparam == SIZE_MINIMIZED || wparam == SIZE_MAXIMIZED || wparam == SIZE_RESTORED) {
                    State next = state_;
                    next.minimized = wparam == SIZE_MINIMIZED;
                    next.maximized = wparam == SIZE_MAXIMIZED;
                    noteState(next);
                }
                break;
            case WM_ACTIVATEAPP:
                noteState(readState());
                break;
            case WM_GETDPISCALEDSIZE:
                // Our own placement crossed into a monitor of another scale: keep the asked size.
                if (placing_ > 0 && placingSize_ && lparam) {
                    *reinterpret_cast<SIZE*>(lparam) = *placingSize_;
                    handled = true;
                    return TRUE;
                }
                break;
            case WM_DPICHANGED:
                // The rectangle was computed for the target monitor already; the system's
                // suggestion would scale it once more. The content's own rescale is the host's.
                if (placing_ > 0) {
                    handled = true;
                    return 0;
                }
                break;
            case WM_ACTIVATE:
                if (LOWORD(wparam) == WA_INACTIVE) {
                    if (onBlur) onBlur();
                } else if (onFocus) {
                    onFocus();
                }
                break;
            case WM_CLOSE:
                if (preventClose_) {
                    handled = true;
                    if (onClose) onClose();
                }
                break;
            case kDestroyMessage:
                handled = true;
                DestroyWindow(window_);
                break;
            default:
                break;
        }
    } catch (...) {
        // A listener's failure must not cross into the system's message dispatch.
    }
    return 0;
}

}  // namespace qx::win
