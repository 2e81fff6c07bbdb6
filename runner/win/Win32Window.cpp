#include "runner/win/Win32Window.h"

#include <dwmapi.h>

#include "runner/common/DpiScale.h"
#include "runner/common/UiEngine.h"
#include "runner/win/Resources.h"
#include "runner/win/Theme.h"

namespace qx::runner {

namespace {

// Missing from older SDK headers.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);

// Older systems lack the call; their non-client area then stays unscaled.
void EnableFullDpiSupportIfAvailable(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (user32 == nullptr) return;
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr) enable(window);
    FreeLibrary(user32);
}

}  // namespace

namespace detail {

std::optional<bool> DarkTitleBarWanted() {
    DWORD light = 0;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return light == 0;
}

}  // namespace detail

int Win32Window::liveObjects_ = 0;
bool Win32Window::classRegistered_ = false;

Win32Window::Win32Window() { ++liveObjects_; }

Win32Window::~Win32Window() {
    --liveObjects_;
    DestroyHost();
}

bool Win32Window::CreateHost(const std::wstring& title, const Point& origin, const Size& size) {
    DestroyHost();

    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!classRegistered_) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = Win32Window::WindowProc;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(QX_APP_ICON));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClassName;
        RegisterClassW(&windowClass);
        classRegistered_ = true;
    }

    const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const double scale = ScaleFactorForDpi(DefaultUiEngine().GetDpiForMonitor(monitor));

    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  ScaleForDpi(origin.x, scale), ScaleForDpi(origin.y, scale),
                                  ScaleForDpi(size.width, scale), ScaleForDpi(size.height, scale), nullptr,
                                  nullptr, instance, this);
    if (window == nullptr) return false;

    ApplyTheme(window);
    return AfterCreate();
}

bool Win32Window::ShowHost() { return ShowWindow(window_, SW_SHOWNORMAL) != 0; }

void Win32Window::DestroyHost() {
    // The content may outlive this object (the engine takes its view out first).
    ReleaseContent();
    BeforeDestroy();
    if (window_ != nullptr) {
        HWND window = window_;
        window_ = nullptr;
        DestroyWindow(window);
    }
    // The child went with its parent; its handle may be reused by another window.
    content_ = nullptr;
    contentProc_ = nullptr;
    if (liveObjects_ == 0) {
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        classRegistered_ = false;
    }
}

namespace {
constexpr wchar_t kHostProperty[] = L"QxRunnerHost";
}  // namespace

void Win32Window::EmbedContent(HWND content) {
    ReleaseContent();
    content_ = content;
    SetParent(content, window_);
    // Under the content's own procedure: a DPI change rescales the content after
    // the host sized it, and the host has the last word.
    SetPropW(content, kHostProperty, reinterpret_cast<HANDLE>(this));
    contentProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(content, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::ContentProc)));
    FitContent();
    SetFocus(content);
}

void Win32Window::ReleaseContent() {
    if (content_ == nullptr || contentProc_ == nullptr || !IsWindow(content_)) return;
    if (GetWindowLongPtrW(content_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&Win32Window::ContentProc))
        SetWindowLongPtrW(content_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(contentProc_));
    RemovePropW(content_, kHostProperty);
    contentProc_ = nullptr;
}

void Win32Window::FitContent() {
    if (content_ == nullptr) return;
    const RECT frame = ClientArea();
    MoveWindow(content_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
}

LRESULT CALLBACK Win32Window::ContentProc(HWND content, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    auto* self = reinterpret_cast<Win32Window*>(GetPropW(content, kHostProperty));
    const WNDPROC own = self && self->content_ == content ? self->contentProc_ : nullptr;
    if (own == nullptr) return DefWindowProcW(content, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // The content goes: it keeps its own procedure to the end.
        SetWindowLongPtrW(content, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        RemovePropW(content, kHostProperty);
        self->contentProc_ = nullptr;
        return CallWindowProcW(own, content, message, wparam, lparam);
    }
    const LRESULT result = CallWindowProcW(own, content, message, wparam, lparam);
    // The content scaled its own geometry by new/old DPI, after the host had
    // already fitted it to the new client area: fit it again.
    if (message == WM_DPICHANGED_AFTERPARENT) self->FitContent();
    return result;
}

RECT Win32Window::ClientArea() const {
    RECT frame{};
    GetClientRect(window_, &frame);
    return frame;
}

void Win32Window::ApplyTheme(HWND window) {
    const std::optional<bool> wanted = detail::DarkTitleBarWanted();
    if (!wanted) return;  // the title bar keeps the system default
    const BOOL dark = *wanted ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFullDpiSupportIfAvailable(window);
        self->window_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
        case WM_DESTROY:
            // The system destroys the window itself: only let go of it here.
            window_ = nullptr;
            DestroyHost();
            if (quitOnDestroy_) PostQuitMessage(0);
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            FitContent();
            return 0;
        case WM_ACTIVATE:
            if (content_ != nullptr) SetFocus(content_);
            return 0;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            ApplyTheme(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace qx::runner
